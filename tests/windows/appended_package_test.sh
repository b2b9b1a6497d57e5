#!/usr/bin/env bash
# A package appended to the Windows program by the package tool is offered by the program
# (under Wine in Xvfb: the main window shows, no "Error..." alert), and a package appended
# before a strip is gone: the tool strips first, as the build's step does. The window shows
# the engine's first state: Wine gives no display's vertical blank, at which JUCE on Windows
# paints, and without the program's own repaints the window kept what it drew at start.
#   appended_package_test.sh PROGRAM.exe HOST_PACKAGE_TOOL STRIP
here=$(dirname "$0")
. "$here/../app/lib.sh"

exe=$1 tool=$2 strip=$3
if [ ! -x "$tool" ]; then
    echo "SKIP: no package tool for this machine (configure with KVU_HOST_PACKAGE_TOOL, as ./tools/build.sh --windows does)"
    exit 77
fi

start_xvfb
make_sandbox "$exe"
program_name=$(basename "$exe")

# Wine keeps everything in a prefix of this test's own, under the sandbox's HOME.
export WINEPREFIX=$SANDBOX/wine WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
stop_wine() { wineserver -k 2>/dev/null; cleanup; }
trap stop_wine EXIT
wineboot --init >/dev/null 2>&1 || fail "wineboot failed"
wineserver -w

# A synthetic package, built by the package tool.
mkdir -p "$SANDBOX/package"
for n in 2 3 4; do
    printf '\xf0\x00\x20\x30\x01\x02\x03\xf7\xf0\x00\x20\x30\x04\x0%s\xf7' "$n" > "$SANDBOX/package/orvane44-fw$n-1.3.2.syx"
done
(cd "$SANDBOX/package" && "$tool" build orvane44-1.3.2.mfw orvane44-fw2-1.3.2.syx orvane44-fw3-1.3.2.syx orvane44-fw4-1.3.2.syx) \
    || fail "the package tool could not build a package"
package=$SANDBOX/package/orvane44-1.3.2.mfw

check() { /usr/bin/python3 "$here/check_executable.py" --subsystem gui "$@" > "$SANDBOX/check.txt" || { cat "$SANDBOX/check.txt"; fail "$*"; }; }

# make_program NAME HOW: a copy of the program with the package appended in one of these ways.
make_program()
{
    local copy=$SANDBOX/$1/$program_name
    mkdir -p "$SANDBOX/$1"
    # The program as linked: up to the end of its last section, without the package that a
    # vendor build (KVU_FIRMWARE_PACKAGE) has appended.
    /usr/bin/python3 -c 'import pefile, sys
data = open(sys.argv[1], "rb").read()
if data[-22:-18] == b"PK\x05\x06":
    data = data[:max(s.PointerToRawData + s.SizeOfRawData for s in pefile.PE(data=data).sections)]
open(sys.argv[2], "wb").write(data)' "$exe" "$copy" || fail "cannot copy $exe"
    case $2 in
        build-step)   "$tool" append --strip "$strip" "$copy" "$package" ;;
        by-format)    "$tool" append "$copy" "$package" ;;
        strip-after)  "$tool" append --no-strip "$copy" "$package" && "$strip" "$copy" ;;
    esac || fail "$1: appending failed"
    echo "$copy"
}

# installing_label_hidden ID: the place of the "Installing" label (drawn at start as
# "Installing 0%", hidden by the first state; at 19,248 in the panel, below the 24-pixel menu
# bar) holds one colour only.
installing_label_hidden()
{
    import -window "$1" "$SANDBOX/window.png" 2>/dev/null \
        && [ "$(convert "$SANDBOX/window.png" -crop 120x24+19+272 +repage -format %k info: 2>/dev/null)" = 1 ]
}

# run_program PROGRAM OFFERED: under Wine, from a folder without any package. Without a package
# the start-up shows the "Error..." alert before the main window, which stays hidden until the
# alert is answered: a visible main window and no alert (yes) mean that the package was found.
run_program()
{
    local id
    (cd "$(dirname "$1")" && exec wine "$1" >/dev/null 2>&1) &
    APP_PID=$!
    if [ "$2" = yes ]; then
        id=$(wait_window "Orvane 44 CV Firmware Updater" 60) || fail "$1: no main window"
        [ "$(count_windows "Error...")" -eq 0 ] || fail "$1: the \"Error...\" alert is shown"
        for _ in $(seq 1 150); do
            installing_label_hidden "$id" && break
            sleep 0.2
        done
        installing_label_hidden "$id" || fail "$1: the window still shows the \"Installing\" label of the start"
    else
        wait_window "Error..." 60 >/dev/null || fail "$1: no \"Error...\" alert"
        [ "$(count_windows "Orvane 44 CV Firmware Updater")" -eq 0 ] || fail "$1: the main window is shown"
    fi
    kill "$APP_PID" 2>/dev/null
    wineserver -k 2>/dev/null
    wait_exit "$APP_PID" 30 || fail "$1: the program did not end"
    APP_PID=
}

# MinGW's strip stamps the PE header with the time of the strip unless SOURCE_DATE_EPOCH names one.
export SOURCE_DATE_EPOCH=1700000000
step=$(make_program build-step build-step)
check --package orvane44-1.3.2.mfw "$step"
by_format=$(make_program by-format by-format)
cmp -s "$step" "$by_format" || fail "the tool's own choice of strip gave another file than $strip"
lost=$(make_program strip-after strip-after)
check --no-package "$lost"

run_program "$step" yes
run_program "$lost" no

echo "ok: appended package offered, a strip after the append loses it"
