#!/usr/bin/env bash
# What the window costs while it has nothing to do: CPU (share of one core) and wake-ups a
# second (context switches of all its threads, from /proc), over a number of seconds, in
# each idle state:
#   - "no device": no device answers (on a machine without a sequencer, the program's
#     "No MIDI Access" notice answered and gone; under Wine, its "No MIDI Device" notice);
#   - "device idle": --simulate, the simulated Orvane 44 CV found and idle;
#   - "empty JUCE window": bench_empty_window beside the program, the floor that JUCE's own
#     timers set (on Linux, each window repaints on a timer at the display's refresh rate).
#   bench/window_idle.sh [--seconds N] [--threads] [--wine PROGRAM.exe] [PROGRAM]
# PROGRAM defaults to build/bin/Orvane44CVFirmwareUpdater. With --wine the Windows program runs
# under Wine in its own prefix; wineserver's share is printed beside the program's. --threads
# adds a line for each thread that woke: its name, wake-ups a second and share of a core.
here=$(cd "$(dirname "$0")/.." && pwd)
. "$here/tests/support/lib.sh"

seconds=20
threads=
wine=
program="$here/build/bin/Orvane44CVFirmwareUpdater"
while [ $# -gt 0 ]; do
    case $1 in
        --seconds) seconds=$2; shift 2 ;;
        --threads) threads=1; shift ;;
        --wine) wine=1; program=$2; shift 2 ;;
        *) program=$1; shift ;;
    esac
done
[ -f "$program" ] || fail "no program at $program (build it first)"

if [ -n "$wine" ]; then
    . "$here/tests/windows/wine_lib.sh"
    start_wine "$program"
else
    start_xvfb
    make_sandbox "$program"
fi
make_package "$SANDBOX/bin" orvane44 1.3.2

# cpu_ns PID: the nanoseconds that all the process's threads have run (the scheduler's own
# count: /proc/PID/stat's ticks of 10 ms are too coarse for a share of 0.1 %).
cpu_ns() { cat /proc/"$1"/task/*/schedstat 2>/dev/null | awk '{ n += $1 } END { printf ("%.0f\n", n) }'; }

# switches PID: the voluntary context switches of all its threads (each a wake-up after a
# wait; those forced by other processes are left out, they are the machine's load).
switches()
{
    cat /proc/"$1"/task/*/status 2>/dev/null | awk '/^voluntary_ctxt_switches/ { n += $2 } END { print n + 0 }'
}

# thread_counts PID: a line for each thread: its id, voluntary switches, CPU ns and name.
thread_counts()
{
    local task
    for task in /proc/"$1"/task/*; do
        awk -v id="${task##*/}" -v name="$(cat "$task/comm" 2>/dev/null | tr ' ' _)" \
            -v ns="$(cut -d' ' -f1 "$task/schedstat" 2>/dev/null)" \
            '/^voluntary_ctxt_switches/ { print id, $2, ns + 0, name }' "$task/status" 2>/dev/null
    done
}

# program_pid: the program's own process (under Wine, the .exe's Linux process: by its name,
# which the kernel keeps to 15 characters; its full command line would also match this script
# and its subshells).
program_pid()
{
    if [ -n "$wine" ]; then
        pgrep -n -x "$(basename "$PROGRAM" | cut -c1-15)"
    else
        echo "$APP_PID"
    fi
}

# measure STATE: samples the program (and wineserver) for $seconds and prints the line.
measure()
{
    local pid server c0 s0 w0 c1 s1 w1 t0 t1
    pid=$(program_pid)
    server=$( [ -n "$wine" ] && pgrep -n wineserver || true)
    c0=$(cpu_ns "$pid"); s0=$(switches "$pid"); w0=$( [ -n "$server" ] && cpu_ns "$server" || echo 0)
    [ -n "$threads" ] && thread_counts "$pid" > "$SANDBOX/threads.0"
    t0=$(date +%s%N)
    sleep "$seconds"
    c1=$(cpu_ns "$pid"); s1=$(switches "$pid"); w1=$( [ -n "$server" ] && cpu_ns "$server" || echo 0)
    [ -n "$threads" ] && thread_counts "$pid" > "$SANDBOX/threads.1"
    t1=$(date +%s%N)
    awk -v state="$1" -v c=$((c1 - c0)) -v s=$((s1 - s0)) -v w=$((w1 - w0)) -v t=$((t1 - t0)) \
        -v wine="$wine" -v load="$(cut -d' ' -f1-3 /proc/loadavg)" 'BEGIN {
        secs = t / 1e9
        line = sprintf ("window idle, %s: %.3f %% of a core, %.1f wake-ups a second", state, 100 * c / t, s / secs)
        if (wine) line = line sprintf (", wineserver %.3f %%", 100 * w / t)
        print line sprintf (" (%.0f s, load %s)", secs, load) }'
    [ -n "$threads" ] && awk -v t=$((t1 - t0)) '
        NR == FNR { s[$1] = $2; c[$1] = $3; next }
        ($2 - s[$1]) > 0 || ($3 - c[$1]) > 0 {
            printf ("    thread %s (%s): %.1f wake-ups a second, %.3f %%\n", $4, $1, ($2 - s[$1]) / (t / 1e9),
                    100 * ($3 - c[$1]) / t) }' "$SANDBOX/threads.0" "$SANDBOX/threads.1"
    return 0
}

# run_state STATE TITLE ARGS...: starts the program, waits for its window of this title,
# lets it settle, measures, ends it.
run_state()
{
    local state=$1 title=$2 id run=$PROGRAM
    shift 2
    [ "${1:-}" = --program ] && { run=$2; shift 2; }
    if [ -n "$wine" ]; then
        (cd "$SANDBOX/bin" && wine "$run" "$@" >/dev/null 2>&1) &
    else
        "$run" "$@" >/dev/null 2>&1 &
    fi
    APP_PID=$!
    id=$(wait_window "$title" 60) || fail "$state: no window"
    # A machine without a sequencer (Linux), or whose system lists no MIDI input (Wine), shows
    # its notice first: answer it, as a user would.
    local notice
    if [ -n "$wine" ]; then
        notice=$(wait_window "No MIDI Device" 10) && press_return "$notice"
    else
        notice=$(wait_window "No MIDI Access" 3) && press_return "$notice"
    fi
    sleep 5   # the device found, the first listings done
    measure "$state"
    kill "$APP_PID" 2>/dev/null
    [ -n "$wine" ] && wineserver -k 2>/dev/null
    wait_exit "$APP_PID" 20 || fail "$state: the program did not end"
    APP_PID=
}

empty="$(dirname "$program")/../bench/bench_empty_window"
[ -z "$wine" ] && [ -x "$empty" ] && run_state "empty JUCE window" "Empty JUCE window" --program "$empty"
run_state "no device" "Orvane 44 CV Firmware Updater"
run_state "device idle" "Orvane 44 CV Firmware Updater (simulated)" --simulate
