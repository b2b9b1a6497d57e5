#!/usr/bin/env bash
# A second start while the program runs ends at once and opens no window of its own.
here=$(dirname "$0")
. "$here/../support/lib.sh"

start_xvfb
make_sandbox "$1"

# The first instance stays up while its "Error..." alert waits for an answer.
"$PROGRAM" >/dev/null 2>&1 &
APP_PID=$!
first=$(wait_window "Error..." 30) || fail "the first instance shows no alert"

"$PROGRAM" >/dev/null 2>&1 &
APP2_PID=$!
wait_exit $APP2_PID 15 || fail "the second instance did not end"
APP2_PID=
[ "$(count_windows "Error...")" -eq 1 ] || fail "the second instance opened a window"
kill -0 $APP_PID 2>/dev/null || fail "the first instance ended"

press_return "$first"
wait_exit $APP_PID 20 || fail "the first instance did not end after its alert was answered"
APP_PID=
echo "ok: single instance"
