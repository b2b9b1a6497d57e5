# The terminal program's commands, options and exit statuses; the simulated device on the
# ports; the package tool's commands; and no X server contacted, with or without DISPLAY.
source "$(dirname "$0")/../support/lib.sh"
set -euo pipefail
cli_workspace "$@"

# Help and version everywhere; usage errors are status 2 with the message on stderr.
expect_status 0 "$KVU" --version
[ "$(cat "$work/out")" = "kvu 1.3.1" ] || fail "version: $(cat "$work/out")"
expect_status 0 "$KVU" --help
contains "$work/out" "kvu update"

for command in ports identify check-package check-definitions update package; do
    expect_status 0 "$KVU" $command --version
    contains "$work/out" "kvu 1.3.1"
done

for command in ports identify check-package check-definitions update; do
    expect_status 0 "$KVU" $command --help
    contains "$work/out" "usage: kvu $command"
done

expect_status 0 "$KVU" package --help
contains "$work/out" "kvu package build"

expect_status 2 "$KVU"
expect_status 2 "$KVU" frobnicate
contains "$work/err" "unknown command frobnicate"
expect_status 2 "$KVU" ports --frobnicate
contains "$work/err" "unknown option --frobnicate"
expect_status 2 "$KVU" identify --input
contains "$work/err" "--input needs a value"
expect_status 2 "$KVU" check-package
expect_status 2 "$KVU" check-definitions
expect_status 2 "$KVU" update --record "$work/rec"
expect_status 2 "$KVU" package build only.mfw
[ ! -s "$work/out" ] || fail "usage errors print on stdout"

# The simulated device on the ports, numbered from 1.
expect_status 0 "$KVU" ports --simulate
contains "$work/out" "MIDI inputs:"
grep -qE '^  1  .*Orvane 44 CV' "$work/out" || fail "ports: $(cat "$work/out")"
expect_status 0 "$KVU" ports --simulate --json
contains "$work/out" '"number": 1'

expect_status 0 "$KVU" identify --simulate
contains "$work/out" "Device:  Orvane 44 CV"
contains "$work/out" "Mode:    application"
contains "$work/out" "Version: 1.3.1"
grep -qE '^Input:   1  .*Orvane 44 CV' "$work/out" || fail "identify: $(cat "$work/out")"
expect_status 0 "$KVU" identify --simulate --json --input 1 --output 1
contains "$work/out" '"mode": "application"'
contains "$work/out" '"found": true'
expect_status 2 "$KVU" identify --simulate --output 9
contains "$work/err" "no MIDI output"

# Without the simulation this machine has no MIDI at all: no device, status 3.
expect_status 3 "$KVU" identify
contains "$work/err" "no Orvane 44 CV answered"
expect_status 3 "$KVU" identify --json
contains "$work/out" '"found": false'

# The package tool's commands: a package built, verified, appended once and only once.
mkdir -p "$work/pkg" && cd "$work/pkg"
for n in 2 3 4; do head -c $((n * 1000)) /dev/urandom > "orvane44-fw$n-1.3.4.syx"; done
expect_status 0 "$KVU" package build orvane44-1.3.4.mfw orvane44-fw2-1.3.4.syx orvane44-fw3-1.3.4.syx orvane44-fw4-1.3.4.syx
expect_status 0 "$KVU" check-package orvane44-1.3.4.mfw
contains "$work/out" "  version:  1.3.4"
contains "$work/out" "  member:   orvane44-fw4-1.3.4.syx, 4000 bytes, sha256 $(sha256sum orvane44-fw4-1.3.4.syx | cut -c1-64)"
head -c 5000 /dev/urandom > program
expect_status 0 "$KVU" package append program orvane44-1.3.4.mfw
expect_status 1 "$KVU" package append program orvane44-1.3.4.mfw
contains "$work/err" "kvu package: "
expect_status 1 "$KVU" package build firmware.mfw orvane44-fw2-1.3.4.syx
cd - > /dev/null

# No X server: with DISPLAY unset everything works, and with one set no connection is tried
# and no X library loaded, on the commands and on the start of an update (stopped by SIGTERM).
expect_status 0 env -u DISPLAY "$KVU" identify --simulate
contains "$work/out" "Mode:    application"

if command -v strace > /dev/null && strace -f -qq -e trace=none true 2> /dev/null; then
    # The leak check cannot run in a traced process; the same commands ran untraced above.
    export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
    trace() {
        DISPLAY=:0 strace -f -qq -e trace=connect,openat -o "$work/trace" "$@" || true
        ! grep -E 'X11-unix|libX11|libxcb|\.Xauthority' "$work/trace" || fail "X contacted by $*"
    }

    trace "$KVU" identify --simulate > /dev/null
    trace "$KVU" check-definitions "$(dirname "$0")/../../resources/StateMachines.xml" > /dev/null

    DISPLAY=:0 strace -f -qq -e trace=connect,openat -o "$work/trace" "$KVU" update --simulate < /dev/null > "$work/update.out" 2>&1 &
    pid=$!
    cleanups+=("kill -TERM $pid 2>/dev/null")
    wait_for "$work/update.out" "To begin installing firmware" 60
    kill -TERM "$(pgrep -P "$pid")"    # kvu itself, the tracer's child
    wait "$pid" || true
    contains "$work/update.out" "Stopped."
    ! grep -E 'X11-unix|libX11|libxcb|\.Xauthority' "$work/trace" || fail "X contacted by kvu update"
    grep -q 'openat' "$work/trace" || fail "strace traced nothing"
else
    echo "strace cannot trace here: the X check rests on the DISPLAY-less runs"
fi

# Without a sequencer kvu gives the reason the window's "No MIDI Access" notice gives, beside
# its own texts and statuses; the simulated ports need none.
if [ ! -e /dev/snd/seq ]; then
    while read -r status command; do
        expect_status "$status" "$KVU" $command
        contains "$work/err" "kvu: No MIDI Access: The ALSA sequencer /dev/snd/seq is missing"
        contains "$work/err" "modprobe snd-seq"
        case "$command" in
            *--json*) contains "$work/out" '"problem": {' ;;
            identify) contains "$work/err" "no Orvane 44 CV answered on the MIDI ports" ;;
            ports)    contains "$work/out" "  (none)" ;;
        esac
    done << 'CASES'
3 identify
3 identify --json
0 ports
0 ports --json
CASES
fi

for command in "ports --simulate" "identify --simulate"; do
    expect_status 0 "$KVU" $command
    lacks "$work/err" "No MIDI Access"
done
