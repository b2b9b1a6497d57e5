#!/usr/bin/env bash
# Start-up time of the window: from exec of the program, with a verified package beside it,
# to its main window mapped on a virtual X server (the panel shows the offered version from
# its first paint), over a number of starts; prints each start, the median and the maximum.
#   bench/window_start.sh [--settings desktop|none|both] [--starts N] [PROGRAM...]
# PROGRAM defaults to build/bin/Orvane44CVFirmwareUpdater; with several programs (a build
# from before a change and one from after it, say) their starts alternate, so that all of
# them meet the same load. --starts: starts of each program in each setting (10).
# --settings: "desktop" (the default) runs an XSETTINGS manager on the X server with a light
# theme and a scale of 1, as every desktop's settings daemon answers; "none" leaves the bare
# X server, where JUCE asks gsettings for the theme instead; "both" measures both in turn.
# The window is looked for every few milliseconds (one xdotool call, about 3 ms), which is the
# resolution of the figures. A machine without a MIDI sequencer shows its "No MIDI Access"
# notice over the window; the window counts once it is mapped.
here=$(cd "$(dirname "$0")/.." && pwd)
. "$here/tests/support/lib.sh"

settings=desktop
starts=10
programs=()
while [ $# -gt 0 ]; do
    case $1 in
        --settings) settings=$2; shift 2 ;;
        --starts) starts=$2; shift 2 ;;
        *) programs+=("$1"); shift ;;
    esac
done
[ ${#programs[@]} -gt 0 ] || programs=("$here/build/bin/Orvane44CVFirmwareUpdater")
case $settings in
    desktop) settings_list=(desktop) ;;
    none) settings_list=(none) ;;
    both) settings_list=(desktop none) ;;
    *) fail "--settings takes desktop, none or both" ;;
esac

title="Orvane 44 CV Firmware Updater"
pattern="^$title\$"

for p in "${programs[@]}"; do
    [ -x "$p" ] || fail "no program at $p (build it first)"
done
start_xvfb
make_sandbox "${programs[0]}"

# Each program in a folder of its own, the same package beside each.
copies=()
for i in "${!programs[@]}"; do
    mkdir -p "$SANDBOX/program$i"
    cp "${programs[$i]}" "$SANDBOX/program$i/"
    make_package "$SANDBOX/program$i" orvane44 1.3.2
    copies+=("$SANDBOX/program$i/$(basename "${programs[$i]}")")
done

# start_settings_manager: an XSETTINGS manager owning the screen's selection, as a desktop has.
SETTINGS_PID=
start_settings_manager()
{
    command -v xsettingsd >/dev/null || fail "xsettingsd is not installed (./tools/setup.sh)"
    printf 'Net/ThemeName "Adwaita"\nGdk/WindowScalingFactor 1\n' > "$SANDBOX/xsettingsd.conf"
    xsettingsd -c "$SANDBOX/xsettingsd.conf" >"$SANDBOX/xsettingsd.log" 2>&1 &
    SETTINGS_PID=$!
    cleanups+=("kill $SETTINGS_PID 2>/dev/null")
    for _ in $(seq 1 50); do
        grep -q "Took ownership of selection" "$SANDBOX/xsettingsd.log" && return 0
        sleep 0.1
    done
    fail "xsettingsd did not take the XSETTINGS selection"
}

stop_settings_manager()
{
    [ -n "$SETTINGS_PID" ] || return 0
    kill "$SETTINGS_PID" 2>/dev/null
    wait "$SETTINGS_PID" 2>/dev/null
    SETTINGS_PID=
}

# one_start PROGRAM: MS, the milliseconds from exec to the window mapped.
one_start()
{
    local begin shown
    begin=$(date +%s%N)
    "$1" >/dev/null 2>&1 &
    APP_PID=$!
    shown=
    for _ in $(seq 1 3000); do
        if xdotool search --onlyvisible --name "$pattern" >/dev/null 2>&1; then
            shown=$(date +%s%N)
            break
        fi
    done
    [ -n "$shown" ] || fail "$1: no window"
    kill "$APP_PID" 2>/dev/null
    wait_exit "$APP_PID" 20 || fail "$1: the program did not end"
    APP_PID=
    MS=$(( (shown - begin) / 1000000 ))
}

summary()
{
    local sorted n median
    sorted=($(printf '%s\n' "$@" | sort -n))
    n=${#sorted[@]}
    if (( n % 2 )); then median=${sorted[n / 2]}; else median=$(( (sorted[n / 2 - 1] + sorted[n / 2]) / 2 )); fi
    echo "median ${median} ms, max ${sorted[n - 1]} ms"
}

for setting in "${settings_list[@]}"; do
    [ "$setting" = desktop ] && start_settings_manager
    load_before=$(cut -d' ' -f1-3 /proc/loadavg)
    declare -A times=()
    for ((i = 1; i <= starts; ++i)); do
        for p in "${!copies[@]}"; do
            one_start "${copies[$p]}"
            times[$p]="${times[$p]:-} $MS"
            echo "$setting, start $i, ${programs[$p]}: ${MS} ms"
            sleep 0.5
        done
    done
    load_after=$(cut -d' ' -f1-3 /proc/loadavg)
    for p in "${!copies[@]}"; do
        echo "window start, $setting, ${programs[$p]}, $starts starts: $(summary ${times[$p]}) (load $load_before at the start, $load_after at the end)"
    done
    unset times
    stop_settings_manager
done
