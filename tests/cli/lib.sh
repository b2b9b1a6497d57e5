# Sourced by the terminal program's test scripts, run as: bash SCRIPT KVU_PROGRAM BUILD_DIR.
# Each script gets a home of its own (nothing of the real user's is touched) and helpers.
set -euo pipefail

KVU="$1"
BUILD="$2"
mkdir -p "$BUILD/test-tmp"
work="$(mktemp -d "$BUILD/test-tmp/cli-XXXXXX")"
export HOME="$work/home"
mkdir -p "$HOME/Desktop"
unset XDG_CONFIG_HOME XDG_DESKTOP_DIR
cleanups=()
trap 'for c in "${cleanups[@]}"; do eval "$c" || true; done; rm -rf "$work"' EXIT

fail() {
    echo "FAIL: $*" >&2
    exit 1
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
