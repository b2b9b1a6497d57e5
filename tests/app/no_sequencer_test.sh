#!/usr/bin/env bash
# Without an ALSA sequencer the program runs, and its window says once why no device can
# ever appear and what to do; the log says it too. Two cases: no /dev/snd/seq at all, and
# a /dev/snd/seq that the user may not open (where a private mount namespace allows it).
here=$(dirname "$0")
. "$here/../support/lib.sh"

title="Orvane 44 CV Firmware Updater"
notice="No MIDI Access"
start_xvfb

# expect_notice WHAT TEXT [RUNNER...]: the window and the one alert; the log holds TEXT.
expect_notice()
{
    local what=$1 text=$2 id log="$HOME/.config/Kavrin Firmware Updater/kvu-orvane44cv"
    shift 2
    "$@" "$PROGRAM" >/dev/null 2>&1 &
    APP_PID=$!
    wait_window "$title" 30 >/dev/null || fail "$what: no main window"
    id=$(wait_window "$notice" 10) || fail "$what: no \"$notice\" alert"
    [ "$(count_windows "$notice")" -eq 1 ] || fail "$what: more than one alert"
    grep -qF -- "$text" "$log" || fail "$what: the log does not say \"$text\": $(cat "$log")"
    press_return "$id"
    sleep 3
    [ "$(count_windows "$notice")" -eq 0 ] || fail "$what: the alert came back"
    kill -0 $APP_PID 2>/dev/null || fail "$what: the program ended"
    [ "$(count_windows "$title")" -eq 1 ] || fail "$what: the main window is gone"
    kill $APP_PID
    wait_exit $APP_PID 20 || fail "$what: the program did not end when asked"
    APP_PID=
    echo "ok: $what"
}

if [ ! -e /dev/snd/seq ]; then
    make_sandbox "$1"
    make_package "$HOME/Desktop" orvane44 1.3.2
    expect_notice "no /dev/snd/seq" "modprobe snd-seq"
    rm -rf "$SANDBOX"
fi

# A sequencer owned by the group audio, opened by a user who is not in it: /dev is replaced,
# in this test's own mount namespace, by a copy that holds such a node.
if [ -n "${KVU_PRIVATE_VARTMP:-}" ] && getent group audio >/dev/null && id nobody >/dev/null 2>&1; then
    make_sandbox "$1"
    make_package "$HOME/Desktop" orvane44 1.3.2
    dev=$SANDBOX/dev
    mkdir -p "$dev/snd" "$dev/pts" "$dev/shm"
    for node in null zero full random urandom tty ptmx; do
        [ -e /dev/$node ] && touch "$dev/$node" && mount --bind /dev/$node "$dev/$node"
    done
    mount --bind /dev/pts "$dev/pts" && mount --bind /dev/shm "$dev/shm"
    : > "$dev/snd/seq"
    chgrp audio "$dev/snd/seq" && chmod 0660 "$dev/snd/seq"
    mount --rbind "$dev" /dev || fail "cannot replace /dev"
    chmod 0755 "$SANDBOX" "$SANDBOX/bin" && chown -R nobody "$HOME"
    expect_notice "/dev/snd/seq of the group audio" "group \"audio\"" \
        setpriv --reuid=nobody --regid=nogroup --clear-groups
    # The real /dev back, and the copy's mounts gone, before the sandbox is removed.
    umount -l /dev
    for m in "$dev"/* "$dev"/pts "$dev"/shm; do
        if mountpoint -q "$m"; then umount -l "$m"; fi
    done
else
    echo "skipped: a /dev/snd/seq the user may not open (needs root and a private mount namespace)"
fi
