#!/usr/bin/env bash
# The package tool and the Windows program. The Windows tool (kvu_package.exe, under Wine)
# builds and appends byte for byte what the Linux tool does from the same inputs. A package
# appended to the Windows program by the tool is offered by the program (under Wine in Xvfb:
# the main window shows, no "Error..." alert), and a package appended before a strip is gone:
# the tool strips first, as the build's step does. The window shows the engine's first state:
# Wine gives no display's vertical blank, at which JUCE on Windows paints, and without the
# program's own repaints the window kept what it drew at start.
#   appended_package_test.sh PROGRAM.exe HOST_PACKAGE_TOOL STRIP WINDOWS_PACKAGE_TOOL.exe
here=$(dirname "$0")
. "$here/wine_lib.sh"

exe=$1 tool=$2 strip=$3 windows_tool=$4
require_package_tool "$tool"

start_wine "$exe"
program_name=$(basename "$exe")

# The same package from both tools: the members made once, then built by each.
package=$(make_tool_package "$tool" "$SANDBOX/package" 1.3.2) || exit 1
mkdir -p "$SANDBOX/windows-tool"
cp "$SANDBOX"/package/*.syx "$SANDBOX/windows-tool/"
(cd "$SANDBOX/windows-tool" && wine "$windows_tool" build orvane44-1.3.2.mfw orvane44-fw2-1.3.2.syx \
    orvane44-fw3-1.3.2.syx orvane44-fw4-1.3.2.syx >/dev/null 2>&1) || fail "kvu_package.exe could not build a package"
cmp "$package" "$SANDBOX/windows-tool/orvane44-1.3.2.mfw" || fail "kvu_package.exe built another package than the Linux tool"
copy_as_linked "$exe" "$SANDBOX/windows-tool/appended.exe"
cp "$SANDBOX/windows-tool/appended.exe" "$SANDBOX/windows-tool/appended-linux.exe"
(cd "$SANDBOX/windows-tool" && wine "$windows_tool" append --no-strip appended.exe orvane44-1.3.2.mfw >/dev/null 2>&1) \
    || fail "kvu_package.exe could not append"
"$tool" append --no-strip "$SANDBOX/windows-tool/appended-linux.exe" "$package" >/dev/null || fail "the Linux tool could not append"
cmp "$SANDBOX/windows-tool/appended.exe" "$SANDBOX/windows-tool/appended-linux.exe" \
    || fail "kvu_package.exe appended otherwise than the Linux tool"
echo "ok: kvu_package.exe builds and appends as the Linux tool does"

check() { /usr/bin/python3 "$here/check_executable.py" --subsystem gui "$@" > "$SANDBOX/check.txt" || { cat "$SANDBOX/check.txt"; fail "$*"; }; }

# make_program NAME HOW: a copy of the program with the package appended in one of these ways.
make_program()
{
    local copy=$SANDBOX/$1/$program_name
    copy_as_linked "$exe" "$copy"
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
    local id deadline
    launch "$1"
    if [ "$2" = yes ]; then
        id=$(wait_window "Orvane 44 CV Firmware Updater" 60) || fail "$1: no main window"
        [ "$(count_windows "Error...")" -eq 0 ] || fail "$1: the \"Error...\" alert is shown"
        # Wine lists no MIDI input: the notice that says so stands over the window first.
        wait_window "No MIDI Device" 30 >/dev/null && answer_alert "No MIDI Device"
        # Two minutes: CI runs this beside other suites, and Wine under load is slow to paint.
        deadline=$((SECONDS + 120))
        until installing_label_hidden "$id"; do
            [ $SECONDS -lt $deadline ] || fail "$1: the window still shows the \"Installing\" label of the start"
            sleep 0.2
        done
    else
        wait_window "Error..." 60 >/dev/null || fail "$1: no \"Error...\" alert"
        [ "$(count_windows "Orvane 44 CV Firmware Updater")" -eq 0 ] || fail "$1: the main window is shown"
    fi
    stop_program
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
