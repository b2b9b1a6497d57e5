#!/usr/bin/env bash
# Start-up time of the window: from exec of the program, with a verified package beside it,
# to its main window mapped on a virtual X server (the panel shows the offered version from
# its first paint), over a number of starts; prints each start, the median and the maximum.
#   bench/window_start.sh [PROGRAM = build/bin/Orvane44CVFirmwareUpdater] [STARTS = 10]
# The window is looked for every few milliseconds (one xdotool call, about 3 ms), which is the
# resolution of the figures. A machine without a MIDI sequencer shows its "No MIDI Access"
# notice over the window; the window counts once it is mapped.
here=$(cd "$(dirname "$0")/.." && pwd)
. "$here/tests/support/lib.sh"

program=${1:-$here/build/bin/Orvane44CVFirmwareUpdater}
starts=${2:-10}
title="Orvane 44 CV Firmware Updater"
pattern="^$title\$"

[ -x "$program" ] || fail "no program at $program (build it first)"
start_xvfb
make_sandbox "$program"
make_package "$SANDBOX/bin" orvane44 1.3.2

times=()
for ((i = 1; i <= starts; ++i)); do
    begin=$(date +%s%N)
    "$PROGRAM" >/dev/null 2>&1 &
    APP_PID=$!
    shown=
    for _ in $(seq 1 3000); do
        if xdotool search --onlyvisible --name "$pattern" >/dev/null 2>&1; then
            shown=$(date +%s%N)
            break
        fi
    done
    [ -n "$shown" ] || fail "start $i: no window"
    ms=$(( (shown - begin) / 1000000 ))
    times+=("$ms")
    echo "start $i: ${ms} ms"
    kill "$APP_PID" 2>/dev/null
    wait_exit "$APP_PID" 20 || fail "start $i: the program did not end"
    APP_PID=
    sleep 0.5
done

sorted=($(printf '%s\n' "${times[@]}" | sort -n))
n=${#sorted[@]}
if (( n % 2 )); then median=${sorted[n / 2]}; else median=$(( (sorted[n / 2 - 1] + sorted[n / 2]) / 2 )); fi
echo "window start over $n starts: median ${median} ms, max ${sorted[n - 1]} ms (load: $(cut -d' ' -f1-3 /proc/loadavg))"
