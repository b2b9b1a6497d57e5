#!/usr/bin/env bash
# Without an X display (DISPLAY unset, as in an SSH session, or naming a display that does
# not answer) the program says so in one line on stderr and ends with status 1.
here=$(dirname "$0")
. "$here/../support/lib.sh"

make_sandbox "$1"
make_package "$HOME/Desktop" orvane44 1.3.2

# With DISPLAY unset the X library falls back to display :0, which the Xvfb of another test
# may serve on a busy machine. Where the system allows it the program runs with no display
# in reach: a network namespace of its own hides the X servers' abstract sockets, an empty
# /tmp/.X11-unix their socket files.
unreachable_displays=()
if [ "$(id -u)" -eq 0 ] && unshare --net --mount true 2>/dev/null; then
    unreachable_displays=(unshare --net --mount --propagation private
                          sh -c '{ [ ! -d /tmp/.X11-unix ] || mount -t tmpfs tmpfs /tmp/.X11-unix; } && exec "$0"')
fi

expect_no_display()
{
    local what=$1 expected=$2 err=$SANDBOX/stderr
    "${unreachable_displays[@]}" "$PROGRAM" >/dev/null 2>"$err" &
    APP_PID=$!
    wait_exit $APP_PID 30 || fail "$what: the program did not end"
    APP_PID=
    [ "$EXIT_STATUS" -eq 1 ] || fail "$what: exit status $EXIT_STATUS, not 1: $(cat "$err")"
    [ "$(wc -l < "$err")" -eq 1 ] || fail "$what: not one line on stderr: $(cat "$err")"
    grep -qF "cannot open the X display $expected" "$err" || fail "$what: $(cat "$err")"
    echo "ok: $what: $(cat "$err")"
}

unset DISPLAY
expect_no_display "DISPLAY unset" "(DISPLAY is not set)"

# A display number that nothing serves.
for n in $(seq 200 260); do
    [ ! -e /tmp/.X11-unix/X$n ] && [ ! -e /tmp/.X$n-lock ] && break
done
export DISPLAY=:$n
expect_no_display "DISPLAY=:$n" "\":$n\""
