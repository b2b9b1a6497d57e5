# kvu report: the support report on stdout and in a file. Made by a kvu process of its own after
# an update that another one ran with --log, it finds that update's transcript in the user's data
# folder and the end of its detailed log; no path of the home folder shows in it.
source "$(dirname "$0")/../support/lib.sh"
set -euo pipefail
cli_workspace "$@"
unset XDG_DATA_HOME

# Before any update.
expect_status 0 env -u DISPLAY "$KVU" report
contains "$work/out" "== Program"
contains "$work/out" "Program: kvu"
contains "$work/out" "No update has been recorded."
[ ! -s "$work/err" ] || fail "stderr: $(cat "$work/err")"

# The detailed log of one command, in a file under the home folder: every line with its time.
expect_status 0 env -u DISPLAY "$KVU" identify --simulate --log="$HOME/logs/identify.log"
contains "$HOME/logs/identify.log" "kvu for Orvane 44 CV v"
grep -qE "^[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}\.[0-9]{3} DeviceID 000C detected" "$HOME/logs/identify.log" \
    || fail "no timed detection line in the detailed log: $(head -c 1500 "$HOME/logs/identify.log")"

# An update, with its detailed log.
expect_status 0 env -u DISPLAY "$KVU" --log "$HOME/logs/kvu.log" update --simulate --yes
log="$HOME/logs/kvu.log"
grep -qE "^[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}\.[0-9]{3} Send 'orvane44-fw2-1.3.2.syx' : [0-9]+ " "$log" \
    || fail "no timed line of the DSP send in the detailed log: $(head -c 1500 "$log")"
ls "$HOME/.local/share/orvane44cv-firmware-updater/transcripts/"update-*.xml > /dev/null || fail "no transcript kept"

# Another process makes the report, into a file.
expect_status 0 env -u DISPLAY "$KVU" report "$work/report.txt"
[ ! -s "$work/out" ] || fail "stdout with a FILE: $(cat "$work/out")"
report="$work/report.txt"
contains "$report" "Outcome: succeeded"
for state in "Idle, device detected" "Waiting for erase" "DSP download" "Panel download" "Download complete"; do
    grep -qE "^    [0-9-]+ [0-9:.]+  \+[0-9.]+ s  $state\$" "$report" || fail "no state '$state' in the report: $(cat "$report")"
done
for member in fw2 fw3 fw4; do
    line=$(grep -E "^    orvane44-$member-1.3.2.syx: [0-9]+ of [0-9]+ bytes" "$report") || fail "no bytes of $member: $(cat "$report")"
    sent=$(echo "$line" | awk '{ print $2 }') size=$(echo "$line" | awk '{ print $4 }')
    [ $((sent + 2)) -eq "$size" ] || fail "$member: $sent of $size bytes sent, not all but the last 2"
done
contains "$report" "File: ~/logs/kvu.log"
contains "$report" "Send 'orvane44-fw4-1.3.2.syx' : "
lacks "$report" "$HOME"

# A file that cannot be written: status 1, the reason on stderr.
expect_status 1 env -u DISPLAY "$KVU" report "$work/no-such-folder/report.txt"
contains "$work/err" "kvu: the report cannot be written to"
expect_status 2 env -u DISPLAY "$KVU" report a b
expect_status 2 env -u DISPLAY "$KVU" report --log
