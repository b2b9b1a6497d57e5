# Helpers of the test scripts: the window program's (tests/app, tests/gui, tests/windows,
# tests/package) and the terminal program's (tests/cli). Each test gets its own HOME, and a
# window test its own Xvfb display and its own copy of the program, so nothing of the user's
# desktop, home or log folder is touched.

set -u

. "$(dirname "${BASH_SOURCE[0]}")/isolate.sh"

# fail MESSAGE: ends the test; a script may set on_fail to a command that prints what helps
# to tell why (a log, a transcript).
fail() { echo "FAIL: $*" >&2; [ -n "${on_fail:-}" ] && eval "$on_fail" >&2; exit 1; }

# start_xvfb: a virtual X server on a free display of 90-140. The display is this test's once
# the server's lock file names it: two tests may pick the same free number at once, and the
# one whose server lost must not go on talking to the winner's.
start_xvfb()
{
    local n
    for n in $(seq 90 140); do
        { [ -e /tmp/.X11-unix/X$n ] || [ -e /tmp/.X$n-lock ]; } && continue
        Xvfb :$n -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
        XVFB_PID=$!
        for _ in $(seq 1 50); do
            kill -0 $XVFB_PID 2>/dev/null || break
            if [ "$(tr -d ' \n' 2>/dev/null < /tmp/.X$n-lock)" = "$XVFB_PID" ] && DISPLAY=:$n xdpyinfo >/dev/null 2>&1; then
                export DISPLAY=:$n
                return 0
            fi
            sleep 0.1
        done
        kill $XVFB_PID 2>/dev/null
    done
    fail "no Xvfb display could be started"
}

# make_sandbox PROGRAM: a temporary HOME with a Desktop, and a copy of the program in its own folder.
make_sandbox()
{
    SANDBOX=$(mktemp -d /tmp/kvu-app-test-XXXXXX)
    export HOME=$SANDBOX/home
    unset XDG_CONFIG_HOME XDG_DESKTOP_DIR XDG_DATA_HOME
    mkdir -p "$HOME/Desktop" "$SANDBOX/bin"
    cp "$1" "$SANDBOX/bin/"
    PROGRAM=$SANDBOX/bin/$(basename "$1")
}

# Commands that cleanup runs first, e.g. cleanups+=("kill $pid").
cleanups=()

cleanup()
{
    local c
    for c in "${cleanups[@]}"; do eval "$c" || true; done
    [ -n "${APP_PID:-}" ] && kill "$APP_PID" 2>/dev/null
    [ -n "${APP2_PID:-}" ] && kill "$APP2_PID" 2>/dev/null
    [ -n "${XVFB_PID:-}" ] && kill "$XVFB_PID" 2>/dev/null
    [ -n "${SANDBOX:-}" ] && rm -rf --one-file-system "$SANDBOX"
    [ -n "${work:-}" ] && rm -rf --one-file-system "$work"
    return 0
}
trap cleanup EXIT

# wait_window TITLE SECONDS: prints the id of a visible window with exactly this title.
wait_window()
{
    local pattern id
    pattern="^$(printf '%s' "$1" | sed 's/[].[*^$()]/\\&/g')\$"
    for _ in $(seq 1 $(($2 * 10))); do
        id=$(xdotool search --onlyvisible --name "$pattern" 2>/dev/null | head -1)
        [ -n "$id" ] && { echo "$id"; return 0; }
        sleep 0.1
    done
    return 1
}

count_windows()
{
    local pattern
    pattern="^$(printf '%s' "$1" | sed 's/[].[*^$()]/\\&/g')\$"
    xdotool search --onlyvisible --name "$pattern" 2>/dev/null | wc -l
}

# wait_exit PID SECONDS: true when the process ended in time; its status is in EXIT_STATUS.
wait_exit()
{
    for _ in $(seq 1 $(($2 * 10))); do
        if ! kill -0 "$1" 2>/dev/null; then
            wait "$1"; EXIT_STATUS=$?
            return 0
        fi
        sleep 0.1
    done
    return 1
}

# press_return ID: answers an alert with Return, again while it stays on the screen (up to
# 10 s): a key that arrives before the alert has taken the keyboard focus is lost, which on a
# busy machine (or a sanitizer build) left the program waiting for an answer.
press_return()
{
    for _ in $(seq 1 20); do
        xdotool windowfocus --sync "$1" >/dev/null 2>&1
        xdotool key --window "$1" Return 2>/dev/null
        sleep 0.5
        xwininfo -id "$1" 2>/dev/null | grep -q "IsViewable" || return 0
    done
}

# make_package FOLDER STEM VERSION: a synthetic, verified package made with Info-ZIP and sha256sum.
make_package()
{
    local folder=$1 stem=$2 version=$3 work n
    work=$(mktemp -d)
    for n in 2 3 4; do
        printf '\xf0\x00\x20\x30\x01\x02\x03\xf7\xf0\x00\x20\x30\x04\x01\xf7' > "$work/$stem-fw$n-$version.syx"
    done
    (cd "$work" && sha256sum --binary -- *.syx > "$stem-$version.sha" \
        && zip -q -0 "$folder/$stem-$version.mfw" "$stem-$version.sha" -- *.syx)
    rm -rf "$work"
}

#===============================================================================
# The terminal program's scripts, run as: bash SCRIPT KVU_PROGRAM BUILD_DIR.

# cli_workspace KVU_PROGRAM BUILD_DIR: $KVU, $BUILD, and $work, a folder of this script's
# under the build folder, holding its HOME.
cli_workspace()
{
    KVU="$1"
    BUILD="$2"
    mkdir -p "$BUILD/test-tmp"
    work="$(mktemp -d "$BUILD/test-tmp/cli-XXXXXX")"
    export HOME="$work/home"
    mkdir -p "$HOME/Desktop"
    unset XDG_CONFIG_HOME XDG_DESKTOP_DIR
}

# expect_status STATUS COMMAND...: runs the command, its output into $work/out and $work/err.
expect_status() {
    local want="$1" got=0
    shift
    "$@" > "$work/out" 2> "$work/err" || got=$?
    [ "$got" = "$want" ] || fail "status $got instead of $want: $* (stdout: $(head -c 600 "$work/out"); stderr: $(head -c 600 "$work/err"))"
}

# contains FILE TEXT: the file holds the text (fixed string).
contains() {
    grep -qF -- "$2" "$1" || fail "$1 lacks '$2': $(head -c 2000 "$1")"
}

lacks() {
    ! grep -qF -- "$2" "$1" || fail "$1 holds '$2'"
}

# wait_for FILE TEXT SECONDS: waits until the file holds the text.
wait_for() {
    local i
    for ((i = 0; i < $3 * 10; i++)); do
        grep -qF -- "$2" "$1" 2>/dev/null && return 0
        sleep 0.1
    done
    fail "no '$2' in $1 after $3 s: $(tail -c 2000 "$1")"
}

# The firmware streams that the simulated device recorded are the demo package's members,
# each without the two bytes that the updater leaves unsent, in order. The device ends a
# stream after half a second without a byte, so on a very busy machine one late packet
# cuts a member into two recorded streams: the bytes are compared as one run.
check_recorded_update() {
    local rec="$1" member
    [ -f "$rec/01-dsp.syx" ] || fail "the device received no DSP stream: $(ls "$rec")"
    for member in fw2 fw3 fw4; do
        unzip -p "$rec/package.mfw" "orvane44-$member-1.3.2.syx" | head -c -2
    done > "$rec/expected.bin"
    cat "$rec"/[0-9][0-9]-*.syx | cmp -s - "$rec/expected.bin" \
        || fail "the streams $(ls "$rec" | tr '\n' ' ')are not the three members less their last two bytes"
}
