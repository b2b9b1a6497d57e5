# kvu update on a terminal (tmux), answered by keystrokes: Enter makes the bootloader
# gesture on the simulated device, the progress line is redrawn in place, the texts show,
# the run ends with status 0; in a second run the key c cancels a send.
source "$(dirname "$0")/../support/lib.sh"
set -euo pipefail
cli_workspace "$@"
command -v tmux > /dev/null || fail "tmux is not installed (tools/setup.sh installs it)"

socket="kvu-test-$$"
cleanups+=("tmux -L $socket kill-server 2>/dev/null")

# start NAME: kvu update in a tmux window of its own; its status goes to $work/NAME.status.
start() {
    tmux -L "$socket" new-session -d -s "$1" -x 120 -y 40 \
        "env -u DISPLAY HOME='$HOME' '$KVU' --log '$work/$1.log' update --simulate --record '$work/$1'; echo \$? > '$work/$1.status'; sleep 600"
}

# On a failure: the update's transcripts and the detailed logs' ends, to tell why.
on_fail='cat "$HOME"/.local/share/*/transcripts/* 2>/dev/null || true; for l in "$work"/*.log; do echo "== $l"; tail -n 80 "$l" || true; done'

screen()  { tmux -L "$socket" capture-pane -p -t "$1"; }
history() { tmux -L "$socket" capture-pane -p -S - -t "$1"; }

# wait_screen NAME PATTERN SECONDS
wait_screen() {
    local i
    for ((i = 0; i < $3 * 10; i++)); do
        screen "$1" | grep -qE -- "$2" && return 0
        sleep 0.1
    done
    fail "the screen shows no '$2' after $3 s: $(screen "$1")"
}

wait_status() {
    local i
    for ((i = 0; i < $2 * 10; i++)); do
        [ -s "$work/$1.status" ] && return 0
        sleep 0.1
    done
    fail "$1 did not end within $2 s: $(screen "$1")"
}

percent() { screen "$1" | grep -oE '^Installing +[0-9]+%' | tail -n 1 | grep -oE '[0-9]+'; }

start whole
wait_screen whole "Press Enter to make the gesture on the simulated device" 60
screen whole | grep -qF "To begin installing firmware on the Orvane 44 CV" || fail "no instructions: $(screen whole)"
tmux -L "$socket" send-keys -t whole Enter
wait_screen whole "^Installing +[0-9]+%.* bytes" 90

# Redrawn in place: one progress line, whose percentage grows.
first=$(percent whole)
for ((i = 0; i < 300; i++)); do
    [ "$(percent whole)" -gt "$first" ] && break
    sleep 0.1
done
[ "$(percent whole)" -gt "$first" ] || fail "the progress line stays at $first %: $(screen whole)"
[ "$(screen whole | grep -cE '^Installing +[0-9]+%')" = 1 ] || fail "more than one progress line: $(screen whole)"

wait_status whole 400
[ "$(cat "$work/whole.status")" = 0 ] || fail "status $(cat "$work/whole.status"): $(history whole)"
history whole > "$work/whole.screen"
contains "$work/whole.screen" "Installation successful."
contains "$work/whole.screen" "Installing second phase firmware ..."
# One line per send (the DSP, the panel erase and the panel firmware), each redrawn.
[ "$(grep -cE '^Installing +[0-9]+%' "$work/whole.screen")" = 3 ] || fail "progress lines: $(grep -E '^Installing' "$work/whole.screen")"
check_recorded_update "$work/whole"

# The key c during a send is the Cancel button.
start cancel
wait_screen cancel "Press Enter to make the gesture" 60
tmux -L "$socket" send-keys -t cancel Enter
wait_screen cancel "^Installing +[0-9]+%.* bytes" 120
tmux -L "$socket" send-keys -t cancel c
wait_status cancel 60
[ "$(cat "$work/cancel.status")" = 1 ] || fail "status $(cat "$work/cancel.status") after c"
history cancel > "$work/cancel.screen"
contains "$work/cancel.screen" "Update cancelled."
lacks "$work/cancel.screen" "Installation successful."
