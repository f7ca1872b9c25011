#!/usr/bin/env bash
# Every program's command line as a user meets it, run as the programs themselves: --help on standard output
# with status 0, and each mistake one line on standard error, "PROGRAM: MESSAGE (see PROGRAM --help)", with
# status 2. gaugeview is run as the program too, so that its lines pass through the process that watches
# the one doing the work, and `gaugeview serve` through the hand-over to the workbench's server.
#
#   command_line_programs.sh [--emulator "qemu-i386 -L /"] --i386 NAME=PATH... [--native NAME=PATH...]
#       [--panel FILE --gauges DIR]
set -uo pipefail

declare -A command
emulator=""
panel=""
gauges=""
while (($# > 0)); do
    case $1 in
        --emulator) emulator=$2 ;;
        --i386) command[${2%%=*}]="$emulator ${2#*=}" ;;
        --native) command[${2%%=*}]=${2#*=} ;;
        --panel) panel=$2 ;;
        --gauges) gauges=$2 ;;
        *) echo "command_line_programs: unexpected argument $1" >&2; exit 2 ;;
    esac
    shift 2
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
checked=0
failed=0

# help NAME PROGRAM ARGS...: status 0, nothing on standard error, the help starting "usage: PROGRAM".
help() {
    local name=$1 program=$2
    shift 2
    ${command[$name]} "$@" >"$work/out" 2>"$work/err"
    local status=$?
    checked=$((checked + 1))
    if ((status != 0)) || [ -s "$work/err" ] || ! head -1 "$work/out" | grep -q "^usage: $program"; then
        echo "FAILED: $name $* gave status $status and:" >&2
        cat "$work/out" "$work/err" >&2
        failed=$((failed + 1))
    fi
}

# mistake NAME PROGRAM MESSAGE ARGS...: status 2, nothing on standard output, and on standard error the one
# line "PROGRAM: MESSAGE (see PROGRAM --help)".
mistake() {
    local name=$1 program=$2 message=$3
    shift 3
    ${command[$name]} "$@" >"$work/out" 2>"$work/err"
    local status=$?
    local expected="$program: $message (see $program --help)"
    checked=$((checked + 1))
    if ((status != 2)) || [ -s "$work/out" ] || [ "$(cat "$work/err")" != "$expected" ] ||
        (($(wc -l <"$work/err") != 1)); then
        echo "FAILED: $name $*" >&2
        echo "  expected status 2 and: $expected" >&2
        echo "  got status $status and: $(cat "$work/err")" >&2
        failed=$((failed + 1))
    fi
}

for name in gaugeview gauge_benchmark gauge_memory panel_excerpt module_sizes gauge_fuzz; do
    [ -n "${command[$name]:-}" ] || continue
    help "$name" "$name" --help
    mistake "$name" "$name" "unknown option --frobnicate" --frobnicate
done
if [ -n "${command[gaugeview]:-}" ]; then
    mistake gaugeview gaugeview "unknown option --nite (did you mean --night?)" some.gau --nite
    mistake gaugeview gaugeview "--set needs a value: TOKEN=VALUE" some.gau --set
    mistake gaugeview gaugeview "--updates takes a whole number from 0 to 9223372036854775807, not \"-1\"" \
        some.gau --updates -1
    touch "$work/panel.cfg"
    mistake gaugeview "gaugeview worker" "no gauges folder given: add --gauges DIR" worker "$work/panel.cfg"
fi
if [ -n "${command[gauge_benchmark]:-}" ]; then
    mistake gauge_benchmark gauge_benchmark "unknown option --secs (did you mean --seconds?)" --secs 2 a.gau
    mistake gauge_benchmark gauge_benchmark "--seconds takes a number from 0.01 to 3600, not \"abc\"" \
        --seconds abc a.gau
    mistake gauge_benchmark gauge_benchmark "/nonexistent/a.gau: no such module" /nonexistent/a.gau
    mistake gauge_benchmark gauge_benchmark "no modules given" --seconds 2
fi
if [ -n "${command[gauge_memory]:-}" ]; then
    mistake gauge_memory gauge_memory "--cycles takes a whole number from 1 to 9223372036854775807, not \"0\"" \
        --cycles 0 a.gau
    mistake gauge_memory gauge_memory "unknown option --bitmap (did you mean --bitmaps?)" --bitmap x a.gau
fi
if [ -n "${command[panel_excerpt]:-}" ]; then
    mistake panel_excerpt panel_excerpt "no modules given" "$work/panel.cfg"
    mistake panel_excerpt panel_excerpt "OUT needs a file name, and it was given an empty one" "" a.gau
fi
if [ -n "${command[module_sizes]:-}" ]; then
    mistake module_sizes module_sizes "no files given"
fi
if [ -n "${command[gauge_fuzz]:-}" ]; then
    # The first word picks the command; each command has its own help and its own name in its mistakes.
    touch "$work/empty.events"
    for each in events replay files; do
        help gauge_fuzz "gauge_fuzz $each" "$each" --help
    done
    mistake gauge_fuzz gauge_fuzz "no command given: events, replay or files"
    mistake gauge_fuzz gauge_fuzz "COMMAND must be events, replay or files, not \"evnts\" (did you mean events?)" evnts
    mistake gauge_fuzz gauge_fuzz "the command comes first: gauge_fuzz events --seed 3" --seed 3 events
    mistake gauge_fuzz "gauge_fuzz events" "unknown option --sed (did you mean --seed?)" events --sed 3
    mistake gauge_fuzz "gauge_fuzz events" \
        "--seed takes a whole number from 0 to 18446744073709551615, not \"-1\"" events --seed -1
    mistake gauge_fuzz "gauge_fuzz events" "--jobs takes a whole number from 1 to 4294967295, not \"0\"" \
        events --jobs 0
    mistake gauge_fuzz "gauge_fuzz events" "--binary must be so, gau or both, not \"boht\" (did you mean both?)" \
        events --binary boht
    mistake gauge_fuzz "gauge_fuzz events" "--length needs a value: N" events --length
    mistake gauge_fuzz "gauge_fuzz events" "--bitmaps follows the --module it belongs to" events --bitmaps "$work"
    mistake gauge_fuzz "gauge_fuzz events" "/nonexistent/a.so: no such module" events --module /nonexistent/a.so
    mistake gauge_fuzz "gauge_fuzz events" "--gau is an option of files, not of events" events --gau a.gau
    mistake gauge_fuzz "gauge_fuzz replay" "no file of events given" replay
    mistake gauge_fuzz "gauge_fuzz replay" "/nonexistent/a.events: no such file of events" \
        replay /nonexistent/a.events
    mistake gauge_fuzz "gauge_fuzz replay" "--seed is an option of events and files, not of replay" \
        replay "$work/empty.events" --seed 3
    mistake gauge_fuzz "gauge_fuzz files" "--timeout takes a whole number from 1 to 86400, not \"0\"" \
        files --timeout 0
    mistake gauge_fuzz "gauge_fuzz files" "--only is an option of events and replay, not of files" files --only x
fi
if [ -n "${command[gaugeview_server]:-}" ] && [ -n "$panel" ]; then
    help gaugeview_server "gaugeview serve" serve --help
    mistake gaugeview_server "gaugeview serve" "unknown option --prot (did you mean --port?)" \
        serve "$panel" --gauges "$gauges" --prot 9
    mistake gaugeview_server "gaugeview serve" "--port takes a whole number from 0 to 65535, not \"70000\"" \
        serve "$panel" --gauges "$gauges" --port 70000
    mistake gaugeview_server "gaugeview serve" "--rate takes a whole number from 1 to 100, not \"0\"" \
        serve "$panel" --gauges "$gauges" --rate 0
    mistake gaugeview_server "gaugeview serve" "/nonexistent/panel.cfg: no such panel configuration" \
        serve /nonexistent/panel.cfg --gauges "$gauges"
    if [ -n "${command[gaugeview]:-}" ]; then
        # gaugeview hands `serve` over to the server as it is.
        help gaugeview "gaugeview serve" serve --help
        mistake gaugeview "gaugeview serve" "unknown option --prot (did you mean --port?)" \
            serve "$panel" --gauges "$gauges" --prot 9
    fi
fi

echo "command_line_programs: $((checked - failed)) passed, $failed failed"
((failed == 0))
