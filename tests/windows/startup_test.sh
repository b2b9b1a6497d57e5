#!/usr/bin/env bash
# What the Windows program finds at start, under Wine in Xvfb: the alerts that end it (no
# package: "Error..."; a broken StateMachines.xml beside the .exe: "Bad XML Document"), the
# notice that Wine's empty MIDI list brings ("No MIDI Device", also in the log), and the
# version it offers from a package beside the .exe and from one appended to it (read from
# the window through --simulate's record; the demo package it adds is older). Screenshots
# go to the build folder's screenshots/.
#   startup_test.sh PROGRAM.exe BUILD_FOLDER HOST_PACKAGE_TOOL
here=$(dirname "$0")
. "$here/wine_lib.sh"

exe=$1 SCREENSHOTS=$2/screenshots tool=$3
require_package_tool "$tool"

start_wine "$exe"
name=$(basename "$exe")
title="Orvane 44 CV Firmware Updater"
beside=$(make_tool_package "$tool" "$SANDBOX/packages" 1.4.0) || exit 1
appended=$(make_tool_package "$tool" "$SANDBOX/packages" 1.4.1) || exit 1

# program_for CASE PACKAGING: a copy of the program in a folder of its own, with a package
# beside it, appended to it, or none.
program_for()
{
    local copy=$SANDBOX/$1/$name
    copy_as_linked "$exe" "$copy"
    case $2 in
        beside)   cp "$beside" "$SANDBOX/$1/" ;;
        appended) "$tool" append "$copy" "$appended" >/dev/null || fail "$1: appending failed" ;;
    esac
    echo "$copy"
}

# ends_with_alert CASE TITLE: the alert comes instead of the main window; once answered, the
# program's windows go.
ends_with_alert()
{
    wait_window "$2" 60 >/dev/null || fail "$1: no \"$2\" alert"
    [ "$(count_windows "$title")" -eq 0 ] || fail "$1: the main window is shown with \"$2\""
    keep_screenshot "windows-$1"
    answer_alert "$2" || fail "$1: the alert went before it was answered"
    for _ in $(seq 1 150); do
        [ "$(count_windows "$title")" -eq 0 ] && [ "$(count_windows "$2")" -eq 0 ] && break
        sleep 0.2
    done
    [ "$(count_windows "$title")" -eq 0 ] || fail "$1: the main window stayed after \"$2\""
    stop_program
    echo "ok: $1: \"$2\""
}

# offers CASE VERSION: with --simulate, the window's available version (the record's).
offers()
{
    wait_window "$title (simulated)" 60 >/dev/null || fail "$1: no main window"
    wait_field "$SANDBOX/$1/record" AvailableVersion "$2" 30 || fail "$1: $2 is not offered"
    [ "$(count_windows "Error...")" -eq 0 ] || fail "$1: \"Error...\""
    keep_screenshot "windows-$1"
    stop_program
    echo "ok: $1: $2 offered"
}

# No package anywhere.
launch "$(program_for no-package none)"
ends_with_alert no-package "Error..."

# A StateMachines.xml beside the .exe whose root is wrong, and a package that would be offered.
program=$(program_for bad-definitions beside)
echo '<Machines><FirmwareUpdater/></Machines>' > "$(dirname "$program")/StateMachines.xml"
launch "$program"
ends_with_alert bad-definitions "Bad XML Document"

# The system's MIDI under Wine lists no input: the notice over the main window, and the log.
launch "$(program_for no-midi-device beside)"
wait_window "$title" 60 >/dev/null || fail "no-midi-device: no main window"
wait_window "No MIDI Device" 30 >/dev/null || fail "no-midi-device: no \"No MIDI Device\" notice"
keep_screenshot windows-no-midi-device
answer_alert "No MIDI Device"
[ "$(count_windows "$title")" -eq 1 ] || fail "no-midi-device: the main window went with the notice"
log="$(wine_user_folder)/AppData/Roaming/Kavrin Firmware Updater/kvu-orvane44cv"
grep -q "Windows lists no MIDI input, so no device can answer the updater." "$log" \
    || fail "no-midi-device: the log does not say so: $(cat "$log" 2>/dev/null)"
stop_program
echo "ok: no-midi-device: the notice and the log"

# The versions offered, read from the window.
launch "$(program_for package-beside beside)" --simulate --record record
offers package-beside 1.4.0
launch "$(program_for package-appended appended)" --simulate --record record
offers package-appended 1.4.1
