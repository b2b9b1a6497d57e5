#!/usr/bin/env bash
# The core suites built for Windows, run under Wine: GoogleTest's own report is the program's
# standard output; its exit status decides. JUCE's window system starts with the suites: Xvfb
# gives Wine a display.
#   core_suites_test.sh TESTS.exe [--each N] [GTEST_ARGUMENT...]
# Without --each, all the tests run in one process. With --each, every test runs in a process
# of its own, as ctest runs the Linux tests, N at a time in the one Wine prefix: the suites that
# wait for the simulated device's pace then take about the time of their longest tests.
here=$(dirname "$0")
. "$here/wine_lib.sh"

exe=$1
shift
each=0
if [ "${1:-}" = "--each" ]; then
    each=$2
    shift 2
fi
start_wine "$exe"

# passed REPORT: the report ends in GoogleTest's summary of a run with no failure. A run that
# ended before its report did (a crash under Wine) has no summary line.
passed() { grep -q '^\[  PASSED  \] [0-9]* tests\?\.' "$1" && ! grep -q '^\[  FAILED  \]' "$1"; }

if [ "$each" -eq 0 ]; then
    wine "$PROGRAM" "$@" 2>/dev/null | tee "$SANDBOX/report.txt"
    status=${PIPESTATUS[0]}
    grep -q '^\[  PASSED  \] [0-9]* tests\?\.' "$SANDBOX/report.txt" || fail "the suites ended without their report"
    exit "$status"
fi

# The tests' full names: "Suite." lines, then the tests indented (parameters after a '#').
mapfile -t tests < <(wine "$PROGRAM" --gtest_list_tests "$@" 2>/dev/null | tr -d '\r' | awk '
    /^[^ ]/ { suite = $1; next }
    /^  /   { print suite $1 }')
[ ${#tests[@]} -gt 0 ] || fail "no tests listed"

run_one()
{
    wine "$PROGRAM" --gtest_filter="${tests[$1]}" 2>/dev/null > "$SANDBOX/report-$1.txt"
}

# N at a time; only the tests' processes are waited for (Xvfb runs beside them).
running=()
for ((i = 0; i < ${#tests[@]}; ++i)); do
    while [ ${#running[@]} -ge "$each" ]; do
        wait -n "${running[@]}"
        alive=()
        for pid in "${running[@]}"; do kill -0 "$pid" 2>/dev/null && alive+=("$pid"); done
        running=("${alive[@]}")
    done
    run_one "$i" &
    running+=($!)
done
[ ${#running[@]} -eq 0 ] || wait "${running[@]}"

failed=0
for ((i = 0; i < ${#tests[@]}; ++i)); do
    if passed "$SANDBOX/report-$i.txt"; then
        grep -h '^\[       OK \]' "$SANDBOX/report-$i.txt"
    else
        echo "--- ${tests[$i]}: failed or ended without its report"
        cat "$SANDBOX/report-$i.txt"
        failed=$((failed + 1))
    fi
done
echo "$((${#tests[@]} - failed)) of ${#tests[@]} tests passed, each in a Wine process of its own"
[ "$failed" -eq 0 ]
