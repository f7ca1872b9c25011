#!/usr/bin/env bash
# Runs the README's gaugeview examples exactly as written, from a folder laid out like the repository root
# after tools/build (its build, tools and gauges folders), and checks that each ends well and writes what it names.
set -euo pipefail
root=$(cd "$1" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
ln -s "$root/build" "$work/build"
ln -s "$root/tools" "$work/tools"
ln -s "$root/gauges" "$work/gauges"
cd "$work"

count=0
while IFS= read -r line; do
    command=${line#    }
    echo "\$ $command"
    if ! sh -c "$command"; then
        echo "readme_examples: the example above failed" >&2
        exit 1
    fi
    # The file or folder the example names with -o is there.
    output=$(printf '%s\n' "$command" | sed -n 's/.* -o \([^ ]*\).*/\1/p')
    if [ -n "$output" ] && [ ! -s "$output" ] && [ -z "$(ls -A "$output" 2>/dev/null)" ]; then
        echo "readme_examples: the example above wrote no $output" >&2
        exit 1
    fi
    count=$((count + 1))
done < <(grep -E '^    build/bin/gaugeview ' "$root/README.md")

if [ "$count" -lt 4 ]; then
    echo "readme_examples: found only $count gaugeview examples in the README" >&2
    exit 1
fi
echo "readme_examples: all $count examples ran"
