# kvu in the user's language: an update on a terminal (tmux) with LANG=de_DE.UTF-8 shows the
# German texts and ends as the English one does; --language names another language, an
# unknown one is a usage error, and --json stays English whatever the language.
source "$(dirname "$0")/../support/lib.sh"
set -euo pipefail
cli_workspace "$@"
command -v tmux > /dev/null || fail "tmux is not installed (tools/setup.sh installs it)"

socket="kvu-test-$$"
cleanups+=("tmux -L $socket kill-server 2>/dev/null")

screen()  { tmux -L "$socket" capture-pane -p -t "$1"; }
history() { tmux -L "$socket" capture-pane -p -S - -t "$1"; }

wait_screen() {
    local i
    for ((i = 0; i < $3 * 10; i++)); do
        screen "$1" | grep -qE -- "$2" && return 0
        sleep 0.1
    done
    fail "the screen shows no '$2' after $3 s: $(screen "$1")"
}

# The system's language, as the environment gives it; LC_ALL and LC_MESSAGES unset.
tmux -L "$socket" new-session -d -s german -x 120 -y 40 \
    "env -u DISPLAY -u LC_ALL -u LC_MESSAGES LANG=de_DE.UTF-8 HOME='$HOME' '$KVU' update --simulate --record '$work/german'; echo \$? > '$work/german.status'; sleep 600"

wait_screen german "Drücken Sie die Eingabetaste, um die Handgriffe am simulierten Gerät auszuführen" 60
screen german | grep -qF "Um mit der Installation der Firmware auf dem Orvane 44 CV zu beginnen" || fail "no German instructions: $(screen german)"
screen german | grep -qF "1. Drehen Sie den Regler Filter Cutoff auf Minimum" || fail "no German steps: $(screen german)"
tmux -L "$socket" send-keys -t german Enter
wait_screen german "^Installation +[0-9]+% .* von .* Bytes" 90

for ((i = 0; i < 4000; i++)); do
    [ -s "$work/german.status" ] && break
    sleep 0.1
done
[ "$(cat "$work/german.status" 2>/dev/null)" = 0 ] || fail "status $(cat "$work/german.status" 2>/dev/null): $(history german)"
history german > "$work/german.screen"
contains "$work/german.screen" "Verfügbar: 1.3.2"
contains "$work/german.screen" "Firmware der zweiten Phase wird installiert ..."
contains "$work/german.screen" "Installation erfolgreich."
lacks "$work/german.screen" "Installation successful."
lacks "$work/german.screen" "Press Enter"
check_recorded_update "$work/german"

# --language wins over the environment.
LANG=de_DE.UTF-8 "$KVU" identify --simulate --language fr > "$work/identify.txt"
contains "$work/identify.txt" "Mode :     application"
contains "$work/identify.txt" "Appareil :"

# An unknown language is a usage error that lists the known ones.
status=0
"$KVU" identify --simulate --language xx > /dev/null 2> "$work/unknown.txt" || status=$?
[ "$status" = 2 ] || fail "status $status for --language xx"
contains "$work/unknown.txt" "unknown language \"xx\" (en, de, fr, es, ja)"

# --json is for scripts: the same document in any language.
"$KVU" identify --simulate --json > "$work/english.json"
LANG=ja_JP.UTF-8 "$KVU" identify --simulate --json --language de > "$work/other.json"
cmp -s "$work/english.json" "$work/other.json" || fail "--json differs by language: $(cat "$work/other.json")"
contains "$work/other.json" "\"mode\": \"application\""
