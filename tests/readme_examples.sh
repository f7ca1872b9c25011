#!/usr/bin/env bash
# Runs the examples of the README and of docs/DEVELOPING.md as written, from a folder laid out like the
# repository root after the two set-up commands (every top-level entry of the tree linked into it, so that
# what the examples write lands in the folder and not in the tree), and checks that each ends well and
# writes what it names with -o.
#
# An example is a line indented by four spaces that starts with build/bin/, or a line of a ```sh block. A
# block that must not run here is preceded by a comment that says why:
#   <!-- not run by tests/readme_examples.sh: REASON -->
# Long runs are cut short, and the command as run is printed: --sequences above 4 runs 4, --length above 400
# runs 400, --files above 20 runs 20, --jobs runs 2. A command that starts the workbench (gaugeview serve) is
# started in the background, its page asked for, and stopped.
set -euo pipefail
root=$(cd "$1" && pwd)
work=$(mktemp -d)
server=
cleanup() {
    if [ -n "$server" ]; then kill -- "-$server" 2>/dev/null || true; fi
    rm -rf "$work"
}
trap cleanup EXIT
for entry in "$root"/* "$root"/.ci; do
    [ -e "$entry" ] && ln -s "$entry" "$work/$(basename "$entry")"
done
cd "$work"

fail() {
    echo "readme_examples: $*" >&2
    exit 1
}

# The examples of one file, a line each, as "LINE<TAB>COMMAND".
examples() {
    awk '
        /^[ ]*<!-- not run by tests\/readme_examples\.sh: .* -->$/ { skip_next = 1; next }
        /^[ ]*```sh$/ { inside = 1; skipped = skip_next; skip_next = 0; next }
        inside && /^[ ]*```$/ { inside = 0; next }
        inside { if (!skipped) { sub(/^[ ]+/, ""); print NR "\t" $0 }; next }
        /^    build\/bin\// { sub(/^    /, ""); print NR "\t" $0; next }
        NF { skip_next = 0 }
    ' "$1"
}

# The command with its long runs cut short.
bounded() {
    printf '%s\n' "$1" | perl -pe '
        s/--sequences (\d+)/"--sequences " . ($1 > 4 ? 4 : $1)/ge;
        s/--length (\d+)/"--length " . ($1 > 400 ? 400 : $1)/ge;
        s/--files (\d+)/"--files " . ($1 > 20 ? 20 : $1)/ge;
        s/--jobs \d+/--jobs 2/g'
}

# The workbench, started as written, answers for its page; where its port is taken by another program,
# it is started again on a free port.
serve() {
    local command=$1 log=$work/serve.log url
    for attempt in as-written free-port; do
        [ "$attempt" = free-port ] && command="$command --port 0"
        : >"$log"
        setsid sh -c "$command" >"$log" 2>&1 &
        server=$!
        url=
        for _ in $(seq 600); do
            url=$(sed -n 's/.* at \(http:[^ ]*\) .*/\1/p' "$log" | head -n 1)
            [ -n "$url" ] && break
            kill -0 "$server" 2>/dev/null || break
            sleep 0.2
        done
        if [ -n "$url" ]; then
            /usr/bin/python3 -c 'import sys, urllib.request; urllib.request.urlopen(sys.argv[1], timeout=30).read()' \
                "$url" || fail "the workbench at $url did not answer for its page"
            echo "the workbench served its page at $url"
            kill -- "-$server" 2>/dev/null || true
            wait "$server" 2>/dev/null || true
            server=
            return 0
        fi
        wait "$server" 2>/dev/null || true
        server=
        cat "$log"
        grep -q 'is in use' "$log" || fail "the workbench did not start"
    done
    fail "the workbench did not start on a free port either"
}

total=0
for doc in README.md docs/DEVELOPING.md; do
    [ -f "$root/$doc" ] || fail "there is no $doc"
    count=0
    while IFS=$'\t' read -r line command; do
        run=$(bounded "$command")
        echo "\$ $run    ($doc:$line)"
        if printf '%s\n' "$run" | grep -q 'gaugeview serve '; then
            serve "$run"
        elif ! sh -c "$run"; then
            fail "the example at $doc:$line failed"
        fi
        # The file or folder the example names with -o is there.
        output=$(printf '%s\n' "$run" | sed -n 's/.* -o \([^ ]*\).*/\1/p')
        if [ -n "$output" ] && [ ! -s "$output" ] && [ -z "$(ls -A "$output" 2>/dev/null)" ]; then
            fail "the example at $doc:$line wrote no $output"
        fi
        count=$((count + 1))
    done < <(examples "$root/$doc")
    [ "$count" -gt 0 ] || fail "found no examples in $doc"
    echo "readme_examples: the $count examples of $doc ran"
    total=$((total + count))
done
echo "readme_examples: all $total examples ran"
