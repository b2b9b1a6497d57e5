# A whole update through the terminal program, with no display: the simulated device ends
# up holding the demo package's bytes and the run ends with status 0.
source "$(dirname "$0")/../support/lib.sh"
set -euo pipefail
cli_workspace "$@"

start=$(date +%s)
# On a failure: the update's transcript and the detailed log's end, to tell why.
on_fail='cat "$HOME"/.local/share/*/transcripts/* 2>/dev/null || true; tail -n 80 "$work/update.log" 2>/dev/null || true'
expect_status 0 env -u DISPLAY "$KVU" --log "$work/update.log" update --simulate --yes --record "$work/rec"
echo "a whole simulated update took $(( $(date +%s) - start )) s"

check_recorded_update "$work/rec"

out="$work/out"
contains "$out" "Available version: 1.3.2"
contains "$out" "Installed version: 1.3.1"
contains "$out" "To begin installing firmware on the Orvane 44 CV, follow these steps:"
contains "$out" "[simulated device] Filter Cutoff and Fine Tune to minimum"
contains "$out" "Installing firmware..."
contains "$out" "Installing second phase firmware ..."
contains "$out" "Installed version: 1.3.2"
[ "$(tail -n 2 "$out" | head -n 1)" = "Installation successful." ] || fail "the run does not end with the success text: $(tail -n 5 "$out")"

# Not a terminal: one line per tenth of each send, each with its bytes, rate and time left.
lines=$(grep -c '^Installing *[0-9]*%' "$out")
[ "$lines" -ge 20 ] && [ "$lines" -le 40 ] || fail "$lines progress lines"
dsp=$(unzip -l "$work/rec/package.mfw" orvane44-fw2-1.3.2.syx | awk 'NR == 4 { print $1 }')
thousands() { echo "$1" | sed ':a; s/\B[0-9]\{3\}\>/,&/; ta'; }
grep -qE "^Installing  50%  [0-9,]+ of $(thousands "$dsp") bytes" "$out" || fail "no 50 % line for $dsp bytes"
grep -qE '^Installing  90%  [0-9,]+ of [0-9,]+ bytes  [0-9.]+ kB/s  [0-9]+:[0-9]{2} left$' "$out" || fail "no full progress line"
[ ! -s "$work/err" ] || fail "stderr: $(cat "$work/err")"
