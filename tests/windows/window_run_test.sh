#!/usr/bin/env bash
# The Windows program's windows under Wine in Xvfb, used as a person does, in one session of
# --simulate: the "Preferences" menu (the about box; the preferences dialog switching to
# advanced mode, 640 x 408 with the selectors), then a whole update following the
# instructions on the simulated device's window (xdotool's mouse and keys), and last the
# "Firmware folder" item, which makes the folder where the Windows rules say. What the
# windows show comes from --record; the device's received streams are compared byte for
# byte with the members of the package it was given. Screenshots go to the build folder.
#   window_run_test.sh PROGRAM.exe BUILD_FOLDER HOST_PACKAGE_TOOL
here=$(dirname "$0")
. "$here/wine_lib.sh"

exe=$1 SCREENSHOTS=$2/screenshots tool=$3
require_package_tool "$tool"

start_wine "$exe"
copy_as_linked "$exe" "$PROGRAM"
user=$(wine_user_folder) || fail "no user folder in the Wine prefix"
record=$SANDBOX/bin/record
menu_bar=24

# A package of the simulated device's coming version on the desktop takes the demo's place:
# its members are what the device must receive. They are as long as the demo's, by which the
# simulated device knows that a stream is whole.
mkdir -p "$user/Desktop"
package=$(make_tool_package "$tool" "$SANDBOX/package" 1.3.2 40960 1016 40960) || exit 1
cp "$package" "$user/Desktop/"

launch "$PROGRAM" --simulate --record record
main=$(wait_window "Orvane 44 CV Firmware Updater (simulated)" 60) || fail "no main window"
device=$(wait_window "Simulated Orvane 44 CV" 30) || fail "no device window"
# Wine's MIDI is never asked: the device is found on the in-process ports.
wait_field "$record" InstalledVersion 1.3.1 120 || fail "the simulated device was not found"
[ "$(record_field "$record" AvailableVersion)" = 1.3.2 ] || fail "1.3.2 is not offered"

# Wine draws the system's frame and title bar around the client area, 640 x 320 and the menu
# bar: its borders are as wide on each side and at the bottom. Every window has the same frame.
read -r x y width height <<< "$(window_geometry "$main")"
frame_left=$(((width - 640) / 2)) frame_top=$((height - 320 - menu_bar - (width - 640) / 2))
[ $frame_left -ge 0 ] && [ $frame_top -ge $frame_left ] || fail "normal mode: the window is $width x $height"
main_x=$((x + frame_left)) main_y=$((y + frame_top))

# bounds WINDOW ID: "x y width height" of a widget on the screen (the record's layout is
# relative to the window's client area).
bounds()
{
    local x y
    read -r x y _ _ <<< "$(window_geometry "$1")"
    awk -v id="$2" -v x=$((x + frame_left)) -v y=$((y + frame_top)) '$1 == id { print x + $2, y + $3, $4, $5; exit }' "$record/layout.txt"
}

centre() { local x y w h; read -r x y w h <<< "$(bounds "$1" "$2")"; echo "$((x + w / 2)) $((y + h / 2))"; }

click_at() { xdotool mousemove --sync "$1" "$2" click 1; }

at_most() { awk -v a="${1:-9}" -v b="$2" 'BEGIN { exit !(a + 0 <= b + 0) }'; }

# until_shown SECONDS MOVE CHECK: a move made again (3 times at most) while its effect does
# not show within SECONDS: a move can be lost on a busy machine.
until_shown()
{
    local i
    for i in 1 2 3; do
        eval "$2"
        for _ in $(seq 1 $(($1 * 5))); do
            eval "$3" && return 0
            sleep 0.2
        done
    done
    return 1
}

# choose_menu_item STEPS CHECK: opens "Preferences" with a click on the bar, goes STEPS items
# down by the keyboard and waits (5 s) for CHECK to hold. Under Wine without a window manager
# a menu item takes a click only once the pointer has moved over it; keys are surer.
choose_menu_item()
{
    local keys
    keys=$(printf 'Down %.0s' $(seq 1 "$1"))
    for _ in 1 2 3; do
        if [ "$(count_windows menu)" -eq 0 ]; then
            click_at $((main_x + 30)) $((main_y + menu_bar / 2))
            wait_window menu 5 >/dev/null || continue
        fi
        # shellcheck disable=SC2086
        xdotool key --delay 100 $keys Return
        local until=$((SECONDS + 5))
        while [ $SECONDS -le $until ]; do
            eval "$2" && return 0
            sleep 0.2
        done
        xdotool key Escape
    done
    return 1
}

# The about box, closed with Escape.
choose_menu_item 1 'about=$(wait_window About 1)' || fail "no about box"
keep_screenshot windows-about-box
# Wine gives a window the keyboard on a click (no window manager to activate it).
until_shown 2 'read -r ax ay aw ah <<< "$(window_geometry "$about")"
               click_at $((ax + aw / 2)) $((ay + ah - 20)); xdotool key Escape' \
    '[ "$(count_windows About)" -eq 0 ]' || fail "the about box stayed"

# The preferences dialog: the toggle, then OK. Its 320 x 128 content is at the bottom of its
# window, below whatever title bar is drawn.
choose_menu_item 2 'preferences=$(wait_window Preferences 1)' || fail "no preferences dialog"
read -r px py pw ph <<< "$(window_geometry "$preferences")"
content_x=$((px + frame_left)) content_y=$((py + ph - frame_left - 128))
xdotool mousemove --sync $((content_x + 112)) $((content_y + 28)) sleep 0.3 click 1
sleep 0.5
keep_screenshot windows-preferences
xdotool mousemove --sync $((content_x + 216)) $((content_y + 100)) sleep 0.3 click 1
normal_height=$height
for _ in $(seq 1 50); do
    read -r _ _ width height <<< "$(window_geometry "$main")"
    [ "$height" = $((normal_height + 88)) ] && break
    sleep 0.2
done
[ "$width $height" = "$((640 + 2 * frame_left)) $((normal_height + 88))" ] \
    || fail "advanced mode: the window is $width x $height, not 640 x 408 and the menu bar in its frame"
wait_field "$record" InstalledVersion 1.3.1 120 || fail "advanced mode: the device was not found again"

# The strip that advanced mode uncovers, with the selectors, is painted like the panel.
keep_screenshot windows-advanced-mode
for edge in "16 0" "20 620"; do
    read -r w left <<< "$edge"
    colours=$(convert "$SCREENSHOTS/windows-advanced-mode.png" -crop "${w}x88+$((main_x + left))+$((main_y + menu_bar + 320))" \
              +repage -format '%k %[pixel:p{0,0}]' info: 2>/dev/null)
    [ "$colours" = "1 srgb(208,208,208)" ] || fail "advanced mode: the strip's edge at $left: $colours"
done
# The three selectors are white boxes in it (MIDI input, firmware version, MIDI output).
selectors=$(convert "$SCREENSHOTS/windows-advanced-mode.png" -crop "600x80+$((main_x + 20))+$((main_y + menu_bar + 324))" \
            +repage -fill black +opaque white -format '%[fx:int(mean*w*h)]' info: 2>/dev/null)
[ "${selectors:-0}" -gt 3000 ] || fail "advanced mode: no selectors in the uncovered strip ($selectors white pixels)"
echo "ok: the menu, the about box and advanced mode"

# The update, as the instructions say.
wait_field "$record" InstructionsField "*Turn the Filter Cutoff knob to minimum*" 60 || fail "no instructions"
keep_screenshot windows-simulated-device

# to_minimum KNOB CONTROL: the knob dragged down until the device's record shows its minimum.
# (The moves are evaluated inside until_shown: they name this function's locals, not $1.)
to_minimum()
{
    local knob=$1 control=$2
    until_shown 5 'read -r x y <<< "$(centre "$device" "$knob")"
                   xdotool mousemove --sync "$x" "$y" mousedown 1 mousemove --sync "$x" $((y + 100)) \
                           mousemove --sync "$x" $((y + 200)) mouseup 1' \
        'at_most "$(record_control "$record" "$control")" 0.02'
}

to_minimum FilterCutoffKnob FilterCutoff || fail "Filter Cutoff did not turn to minimum"
to_minimum FineTuneKnob FineTune || fail "Fine Tune did not turn to minimum"

# The wheel held up with the mouse; the P key switches the power meanwhile.
until_shown 5 'xdotool mouseup 1
               read -r x y w h <<< "$(bounds "$device" PitchWheel)"
               xdotool mousemove --sync $((x + w / 2)) $((y + h / 2)) mousedown 1 \
                       mousemove --sync $((x + w / 2)) $((y + h / 4)) mousemove --sync $((x + w / 2)) $((y - h / 2))' \
    '! at_most "$(record_control "$record" PitchWheel)" 0.95' || fail "the wheel did not go up"

# power STATE: the P key until the device's record shows the power in that state.
power()
{
    local state=$1
    until_shown 5 '[ "$(record_control "$record" Power)" = "$state" ] || { xdotool windowfocus --sync "$device"; xdotool key p; }' \
        '[ "$(record_control "$record" Power)" = "$state" ]'
}

echo "ok: knobs to minimum, the wheel held up"
power off || fail "the power did not go off"
wait_field "$record" InstructionsField "Preparing to install*" 60 || fail "the updater did not notice the device going"
power on || fail "the power did not come on"
xdotool mouseup 1
echo "ok: the power off and on"

wait_field "$record" InstructionsField "Installation successful." 300 || fail "the update did not succeed"
[ "$(record_field "$record" InstalledVersion)" = 1.3.2 ] || fail "the installed version is not 1.3.2"
keep_screenshot windows-simulated-finished

# The device took the package's three members, less the two bytes the updater leaves unsent
# of each, byte for byte (a stream cut by a late packet is compared as one run).
for n in 2 3 4; do
    head -c -2 "$SANDBOX/package/orvane44-fw$n-1.3.2.syx"
done > "$SANDBOX/expected.syx"
for _ in $(seq 1 25); do
    cat "$record"/streams/*.syx > "$SANDBOX/received.syx" 2>/dev/null
    cmp -s "$SANDBOX/expected.syx" "$SANDBOX/received.syx" && break
    sleep 0.2
done
cmp "$SANDBOX/expected.syx" "$SANDBOX/received.syx" || fail "the device received other bytes: $(ls "$record/streams")"
echo "ok: a whole update, the streams byte for byte"

# "Firmware folder": made where the Windows rules put it (the roaming application data).
folder="$user/AppData/Roaming/orvane44cv-firmware-updater/firmware"
[ ! -e "$folder" ] || fail "the firmware folder exists before it is asked for"
choose_menu_item 3 '[ -d "$folder" ]' || fail "\"Firmware folder\" made no $folder"
echo "ok: \"Firmware folder\" made the folder"
stop_program
