#!/usr/bin/env bash
# A log folder that cannot be written, or a full disk: the program runs without a log and
# says so once on stderr. Both are made in this test's private mount namespace: a read-only
# mount of the configuration folder, and a tiny tmpfs filled to the last byte.
here=$(dirname "$0")
. "$here/../support/lib.sh"

if [ -z "${KVU_PRIVATE_VARTMP:-}" ]; then
    echo "skipped: needs root and a private mount namespace"
    exit 77
fi

title="Orvane 44 CV Firmware Updater"
start_xvfb

expect_running_without_log()
{
    local what=$1 err=$SANDBOX/stderr
    "$PROGRAM" >/dev/null 2>"$err" &
    APP_PID=$!
    wait_window "$title" 30 >/dev/null || fail "$what: no main window: $(cat "$err")"
    sleep 2
    kill -0 $APP_PID 2>/dev/null || fail "$what: the program ended: $(cat "$err")"
    [ "$(grep -c 'running without a log' "$err")" -eq 1 ] || fail "$what: not said once on stderr: $(cat "$err")"
    grep -qF "$HOME/.config/Kavrin Firmware Updater/kvu-orvane44cv" "$err" || fail "$what: the file is not named"
    kill $APP_PID
    wait_exit $APP_PID 20 || fail "$what: the program did not end when asked"
    APP_PID=
    echo "ok: $what"
}

make_sandbox "$1"
make_package "$HOME/Desktop" orvane44 1.3.2
mkdir -p "$HOME/.config"
mount --bind "$HOME/.config" "$HOME/.config" && mount -o remount,bind,ro "$HOME/.config" \
    || fail "cannot make the configuration folder read-only"
expect_running_without_log "read-only configuration folder"
umount "$HOME/.config"
rm -rf "$SANDBOX"

make_sandbox "$1"
make_package "$HOME/Desktop" orvane44 1.3.2
mkdir -p "$HOME/.config"
mount -t tmpfs -o size=64k tmpfs "$HOME/.config" || fail "cannot mount a tmpfs"
mkdir "$HOME/.config/Kavrin Firmware Updater"
dd if=/dev/zero of="$HOME/.config/fill" bs=4k 2>/dev/null
expect_running_without_log "full disk"
umount "$HOME/.config"

# The working case says nothing.
rm -rf "$SANDBOX"
make_sandbox "$1"
make_package "$HOME/Desktop" orvane44 1.3.2
"$PROGRAM" >/dev/null 2>"$SANDBOX/stderr" &
APP_PID=$!
wait_window "$title" 30 >/dev/null || fail "writable log: no main window"
kill $APP_PID
wait_exit $APP_PID 20 || fail "writable log: the program did not end when asked"
APP_PID=
! grep -q 'without a log' "$SANDBOX/stderr" || fail "writable log: $(cat "$SANDBOX/stderr")"
echo "ok: a writable log is not reported"
