# Ctrl-C during a firmware send takes the machine's cancel road and ends the run cleanly; a
# second Ctrl-C quits once the engine has stopped. Either way no packet is cut.
source "$(dirname "$0")/../support/lib.sh"
set -euo pipefail
cli_workspace "$@"

# run_until_sending NAME: starts an update whose output goes to $work/NAME.out; returns once
# a tenth of the first firmware member is sent. Its process id is in $pid.
run_until_sending() {
    "$KVU" update --simulate --yes --record "$work/$1" < /dev/null > "$work/$1.out" 2> "$work/$1.err" &
    pid=$!
    cleanups+=("kill -TERM $pid 2>/dev/null")
    wait_for "$work/$1.out" "Installing  10%" 120
}

# whole_packets NAME: the device took a whole number of 256-byte packets of the first
# member, not all of them.
whole_packets() {
    local size all
    size=$(stat -c %s "$work/$1/01-dsp.syx")
    all=$(unzip -l "$work/$1/package.mfw" orvane44-fw2-1.3.2.syx | awk 'NR == 4 { print $1 }')
    [ "$size" -gt 0 ] && [ $((size % 256)) -eq 0 ] && [ "$size" -lt "$all" ] || fail "$1: $size of $all bytes"
}

run_until_sending once
kill -INT "$pid"
status=0; wait "$pid" || status=$?
[ "$status" = 1 ] || fail "status $status after Ctrl-C"
contains "$work/once.out" "Cancelling"
contains "$work/once.out" "Update cancelled."
lacks "$work/once.out" "Installation"
whole_packets once
[ ! -e "$work/once/02-panelErase.syx" ] || fail "the update went on after Ctrl-C"

run_until_sending twice
kill -INT "$pid"
sleep 0.2
kill -INT "$pid"
status=0; wait "$pid" || status=$?
[ "$status" = 1 ] || fail "status $status after two Ctrl-C"
contains "$work/twice.err" "Stopped."
lacks "$work/twice.out" "Update cancelled."
whole_packets twice
