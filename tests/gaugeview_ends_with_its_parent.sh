#!/usr/bin/env bash
# gaugeview as a user runs it, by its name: a run that would never end prints each step's line as the step
# ends, and stopping the process the user started, by SIGTERM or SIGKILL, leaves no process of it behind.
# gaugeview does its work in a child process; that child must end with it.
#
#   gaugeview_ends_with_its_parent.sh GAUGEVIEW DMEPANEL.gau
set -uo pipefail
gaugeview=$1
module=$2

work=$(mktemp -d)
children=()
trap 'for pid in "${children[@]}"; do kill -9 "$pid" 2>/dev/null; done; rm -rf "$work"' EXIT
failed=0

# Whether a process has ended: it is gone, or only its exit status waits to be collected.
ended() {
    local state
    state=$(sed -n 's/.*) \(.\) .*/\1/p' "/proc/$1/stat" 2>/dev/null) || return 0
    [ -z "$state" ] || [ "$state" = Z ]
}

# Waits for a condition, with a bound that only a hang reaches.
eventually() {
    local tries=0
    until "$@"; do
        tries=$((tries + 1))
        ((tries > 1200)) && return 1
        sleep 0.1
    done
}

for signal in KILL TERM; do
    # The audio switch sends a key event at every update: the first update's line comes at once, and the
    # second step runs for ever.
    "$gaugeview" "$module" dme1vol --updates 1 --updates 99999999999 -o "$work/switch.png" \
        >"$work/out" 2>"$work/err" &
    parent=$!
    if ! eventually grep -q "^update 1: key events 65834 (value 0) x 1$" "$work/out"; then
        echo "FAILED ($signal): no line for the first update while the run goes on; it said:" >&2
        cat "$work/out" "$work/err" >&2
        failed=$((failed + 1))
        kill -9 "$parent"
        { wait "$parent"; } 2>/dev/null
        continue
    fi
    if ended "$parent"; then
        echo "FAILED ($signal): the run ended before it was stopped:" >&2
        cat "$work/out" "$work/err" >&2
        failed=$((failed + 1))
        continue
    fi
    child=$(pgrep -P "$parent")
    children+=($child)
    if [ -z "$child" ]; then
        echo "FAILED ($signal): gaugeview runs the gauge in no child process" >&2
        failed=$((failed + 1))
    fi
    kill "-$signal" "$parent"
    { wait "$parent"; } 2>/dev/null
    left=0
    for pid in $child; do
        if ! eventually ended "$pid"; then
            echo "FAILED ($signal): the child $pid still runs after its parent was stopped by SIG$signal" >&2
            left=$((left + 1))
        fi
    done
    failed=$((failed + left))
    ((left == 0)) && echo "SIG$signal: the first update's line came while the run went on; nothing was left behind"
done
((failed == 0))
