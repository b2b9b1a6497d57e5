#!/usr/bin/env bash
# A verified package beside the program, or appended to it by the package tool, lets the
# start-up pass the firmware check: the main window stays up and no "Error..." alert shows.
here=$(dirname "$0")
. "$here/../support/lib.sh"

build=$2
start_xvfb
make_sandbox "$1"

expect_window_stays_up()
{
    "$PROGRAM" >/dev/null 2>&1 &
    APP_PID=$!
    wait_window "Orvane 44 CV Firmware Updater" 30 >/dev/null || fail "$1: no main window"
    sleep 2
    [ "$(count_windows "Error...")" -eq 0 ] || fail "$1: the \"Error...\" alert is shown"
    kill -0 $APP_PID 2>/dev/null || fail "$1: the program ended"
    kill $APP_PID
    wait_exit $APP_PID 20 || fail "$1: the program did not end when asked"
    APP_PID=
}

make_package "$SANDBOX/bin" orvane44 1.3.2
expect_window_stays_up "package beside the program"

mv "$SANDBOX/bin/orvane44-1.3.2.mfw" "$SANDBOX/"
"$build/bin/kvu_package" append "$PROGRAM" "$SANDBOX/orvane44-1.3.2.mfw" || fail "the package tool failed"
rm "$SANDBOX/orvane44-1.3.2.mfw"
expect_window_stays_up "package appended to the program"

echo "ok: firmware start-up"
