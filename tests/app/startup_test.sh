#!/usr/bin/env bash
# Start-up of the real program: the two alerts end the program after "OK", whatever
# the definitions file holds; a verified package keeps the window up.
here=$(dirname "$0")
. "$here/../support/lib.sh"

title="Orvane 44 CV Firmware Updater"
start_xvfb

run_until_alert()
{
    local alert=$1 id
    "$PROGRAM" >/dev/null 2>&1 &
    APP_PID=$!
    id=$(wait_window "$alert" 30) || fail "$2: no \"$alert\" alert"
    press_return "$id"
    wait_exit $APP_PID 20 || fail "$2: the program did not end after the alert was answered"
    APP_PID=
    echo "ok: $2"
}

# No package anywhere: "Error..." and quit.
make_sandbox "$1"
run_until_alert "Error..." "no firmware"
[ -s "$HOME/.config/Kavrin Firmware Updater/kvu-orvane44cv" ] || fail "no log file under the test HOME"
rm -rf "$SANDBOX"

# Broken definitions beside the program: "Bad XML Document" and quit.
for kind in garbage wrongroot empty binary nested; do
    make_sandbox "$1"
    defs="$SANDBOX/bin/StateMachines.xml"
    case $kind in
        garbage)   printf 'this is <not xml' > "$defs" ;;
        wrongroot) printf '<FirmwareUpdater deviceName="Orvane 44 CV"/>' > "$defs" ;;
        empty)     : > "$defs" ;;
        binary)    head -c 4096 /dev/urandom > "$defs" ;;
        nested)    { printf '<FirmwareUpdaters>'; for _ in $(seq 1 200000); do printf '<a>'; done; } > "$defs" ;;
    esac
    make_package "$SANDBOX/bin" orvane44 1.3.2
    run_until_alert "Bad XML Document" "definitions: $kind"
    rm -rf "$SANDBOX"
done

# A folder of that name is no definitions file: the built-in definitions are used.
make_sandbox "$1"
mkdir "$SANDBOX/bin/StateMachines.xml"
run_until_alert "Error..." "definitions: a folder"
rm -rf "$SANDBOX"
