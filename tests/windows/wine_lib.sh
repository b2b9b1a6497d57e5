# Helpers for the tests that run the Windows programs under Wine in Xvfb, on top of the Linux
# window tests' helpers (Xvfb, sandbox, windows by title). Each script makes one Wine prefix
# of its own, under the sandbox's HOME, and runs every program of its cases in it.

. "$(dirname "${BASH_SOURCE[0]}")/../support/lib.sh"

# require_package_tool TOOL: the build machine's package tool, or the test is skipped (77).
require_package_tool()
{
    [ -x "$1" ] && return 0
    echo "SKIP: no package tool for this machine (configure with KVU_HOST_PACKAGE_TOOL, as ./tools/build.sh --windows does)"
    exit 77
}

# start_wine: Xvfb, a sandbox with $PROGRAM (the .exe given), and a Wine prefix made ready.
# Wine writes its noise to stderr; the tests read only the programs' own output and windows.
start_wine()
{
    start_xvfb
    make_sandbox "$1"
    wine_prefix
}

# wine_prefix: the Wine prefix in the sandbox, made ready.
wine_prefix()
{
    export WINEPREFIX=$SANDBOX/wine WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
    trap stop_wine EXIT
    wineboot --init >/dev/null 2>&1 || fail "wineboot failed"
    # No window manager runs in Xvfb: Wine places and sizes its windows itself, or a window
    # kept the size it was first shown at.
    wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1 || fail "wine reg failed"
    wineserver -w
}

stop_wine() { wineserver -k 2>/dev/null; cleanup; }

# wine_user_folder: the Windows user's profile folder in the prefix (C:\users\NAME).
wine_user_folder()
{
    local folder
    for folder in "$WINEPREFIX"/drive_c/users/*; do
        [ "$(basename "$folder")" != Public ] && [ -d "$folder/AppData" ] && { echo "$folder"; return 0; }
    done
    return 1
}

# make_tool_package TOOL FOLDER VERSION [BYTES2 BYTES3 BYTES4]: a synthetic package of this
# version, built by the package tool (a command, e.g. "wine kvu_package.exe") in FOLDER from
# three SysEx members, fw2 to fw4, of these sizes (64 bytes each); prints its path.
make_tool_package()
{
    local tool=$1 folder=$2 version=$3 sizes=(0 0 "${4:-64}" "${5:-64}" "${6:-64}") n
    mkdir -p "$folder"
    for n in 2 3 4; do
        local bytes=${sizes[$n]}
        /usr/bin/python3 -c 'import sys
size, seed = int(sys.argv[1]), int(sys.argv[2])
sys.stdout.buffer.write(bytes([0xf0, 0x00, 0x20, 0x30]) + bytes((i * 7 + seed) & 0x7f for i in range(size - 5)) + b"\xf7")' \
            "$bytes" "$n" > "$folder/orvane44-fw$n-$version.syx"
    done
    (cd "$folder" && $tool build "orvane44-$version.mfw" "orvane44-fw2-$version.syx" "orvane44-fw3-$version.syx" \
        "orvane44-fw4-$version.syx" >/dev/null 2>&1) || fail "the package tool ($tool) could not build $version"
    echo "$folder/orvane44-$version.mfw"
}

# launch PROGRAM [ARGUMENT...]: starts it under Wine from its own folder, in the background
# (APP_PID); its standard output goes to $SANDBOX/program.out.
launch()
{
    local exe=$1
    shift
    (cd "$(dirname "$exe")" && exec wine "$exe" "$@" >"$SANDBOX/program.out" 2>/dev/null) &
    APP_PID=$!
}

# stop_program: ends the program and its Wine session; a lingering process fails the test.
stop_program()
{
    [ -n "${APP_PID:-}" ] || return 0
    kill "$APP_PID" 2>/dev/null
    wineserver -k 2>/dev/null
    wait_exit "$APP_PID" 30 || fail "the program did not end"
    APP_PID=
}

# answer_alert TITLE: answers the alert of this title (Return) and waits for it to go.
answer_alert()
{
    local id
    id=$(wait_window "$1" 1) || return 1
    press_return "$id"
    for _ in $(seq 1 50); do
        [ "$(count_windows "$1")" -eq 0 ] && return 0
        sleep 0.2
    done
    fail "the alert \"$1\" stayed"
}

# keep_screenshot NAME: the whole screen into the build folder's screenshots/NAME.png.
keep_screenshot()
{
    mkdir -p "$SCREENSHOTS"
    sleep 0.3   # the last repaint reaches the screen
    import -window root "$SCREENSHOTS/$1.png" 2>/dev/null || fail "no screenshot $1"
}

# The record of a simulated session (--record DIR): what the windows show, where they are.
# record_field DIR ID: the text of the widget with this component ID (its line ends are
# blanks there; those at its ends are dropped).
record_field() { sed -n "s/^$2= *//p" "$1/window.txt" 2>/dev/null | head -1 | sed 's/ *$//'; }
record_control() { sed -n "s/^$2=//p" "$1/panel.txt" 2>/dev/null | head -1; }

# wait_field DIR ID PATTERN SECONDS: until the widget's text matches the shell pattern.
wait_field()
{
    local text
    for _ in $(seq 1 $(($4 * 5))); do
        text=$(record_field "$1" "$2")
        # shellcheck disable=SC2053
        [[ $text == $3 ]] && return 0
        sleep 0.2
    done
    echo "$2: \"$text\"" >&2
    return 1
}

# window_geometry ID: "X Y WIDTH HEIGHT" of the window on the screen.
window_geometry()
{
    local X Y WIDTH HEIGHT
    eval "$(xdotool getwindowgeometry --shell "$1" 2>/dev/null | grep -E '^(X|Y|WIDTH|HEIGHT)=')"
    echo "$X $Y $WIDTH $HEIGHT"
}

# copy_as_linked EXE COPY: the program up to the end of its last section, without the package
# that a vendor build (KVU_FIRMWARE_PACKAGE) has appended.
copy_as_linked()
{
    mkdir -p "$(dirname "$2")"
    /usr/bin/python3 -c 'import pefile, sys
data = open(sys.argv[1], "rb").read()
if data[-22:-18] == b"PK\x05\x06":
    data = data[:max(s.PointerToRawData + s.SizeOfRawData for s in pefile.PE(data=data).sections)]
open(sys.argv[2], "wb").write(data)' "$1" "$2" || fail "cannot copy $1"
}
