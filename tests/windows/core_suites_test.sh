#!/usr/bin/env bash
# The core suites built for Windows (kvu_windows_tests.exe), run under Wine in one process:
# GoogleTest's own report is the program's standard output; its exit status decides. JUCE's
# window system starts with the suites: Xvfb gives Wine a display.
#   core_suites_test.sh TESTS.exe [GTEST_ARGUMENT...]
here=$(dirname "$0")
. "$here/wine_lib.sh"

exe=$1
shift
start_wine "$exe"
wine "$PROGRAM" "$@" 2>/dev/null | tee "$SANDBOX/report.txt"
status=${PIPESTATUS[0]}

# A run that ended before its report did (a crash under Wine) has no summary line.
grep -q '^\[  PASSED  \] [0-9]* tests\?\.' "$SANDBOX/report.txt" || fail "the suites ended without their report"
exit "$status"
