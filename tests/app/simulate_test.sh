#!/usr/bin/env bash
# The two modes of the real program. Normal: the system's MIDI is used and the demo
# package is never offered (with no package on disk, "Error..."). --simulate: both windows,
# the demo package offered, the ALSA sequencer never opened, nothing written where the
# normal mode looks for packages, and the log says so.
here=$(dirname "$0")
. "$here/../support/lib.sh"

start_xvfb
make_sandbox "$1"
log="$HOME/.config/Kavrin Firmware Updater/kvu-orvane44cv"

# Normal mode: the ALSA sequencer is asked for (alsa-lib reports it missing on a machine
# without one), and with no package anywhere the program has nothing to offer.
"$PROGRAM" >"$SANDBOX/normal.out" 2>"$SANDBOX/normal.err" &
APP_PID=$!
id=$(wait_window "Error..." 30) || fail "normal mode: no \"Error...\" alert: the demo package was offered?"
[ "$(count_windows "Simulated Orvane 44 CV")" -eq 0 ] || fail "normal mode: a device window"
if [ ! -e /dev/snd/seq ]; then
    grep -q "/dev/snd/seq" "$SANDBOX/normal.err" || fail "normal mode: the system's MIDI was not asked for"
fi
grep -q "Simulated" "$log" && fail "normal mode: the log says simulated"
press_return "$id"
wait_exit $APP_PID 20 || fail "normal mode: the program did not end after the alert"
APP_PID=
echo "ok: normal mode offers no demo package"

# Simulated mode.
"$PROGRAM" --simulate >"$SANDBOX/simulated.out" 2>"$SANDBOX/simulated.err" &
APP_PID=$!
wait_window "Orvane 44 CV Firmware Updater (simulated)" 30 >/dev/null || fail "simulated: no main window"
wait_window "Simulated Orvane 44 CV" 10 >/dev/null || fail "simulated: no device window"
sleep 3
[ "$(count_windows "Error...")" -eq 0 ] || fail "simulated: \"Error...\": the demo package was not offered"
kill -0 $APP_PID 2>/dev/null || fail "simulated: the program ended"

grep -q "snd/seq\|ALSA" "$SANDBOX/simulated.err" && fail "simulated: the ALSA sequencer was opened: $(cat "$SANDBOX/simulated.err")"
for fd in /proc/$APP_PID/fd/*; do
    case "$(readlink "$fd")" in /dev/snd/*) fail "simulated: $(readlink "$fd") is open" ;; esac
done
grep -q "Simulated: the MIDI ports lead only to a simulated Orvane 44 CV" "$log" || fail "simulated: the log does not say so"

found=$(find "$HOME" "$SANDBOX/bin" -iname '*.mfw' -o -iname '*.syx' | head -1)
[ -z "$found" ] || fail "simulated: a package was written to disk: $found"

kill $APP_PID
wait_exit $APP_PID 20 || fail "simulated: the program did not end when asked"
APP_PID=
echo "ok: simulated mode"
