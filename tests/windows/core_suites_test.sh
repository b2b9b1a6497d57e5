#!/usr/bin/env bash
# The core suites built for Windows (kvu_windows_tests.exe), run under Wine: GoogleTest's own
# report is the program's standard output; its exit status decides. JUCE's window system
# starts with the suites: Xvfb gives Wine a display.
#   core_suites_test.sh TESTS.exe [--shards N] [GTEST_ARGUMENT...]
# With --shards, N processes of the suites run side by side in the one Wine prefix, each with
# its share of the tests (GoogleTest's sharding): the suites that wait for the simulated
# device's pace then take the time of their longest share, and the prefix is made once.
here=$(dirname "$0")
. "$here/wine_lib.sh"

exe=$1
shift
shards=1
if [ "${1:-}" = "--shards" ]; then
    shards=$2
    shift 2
fi
start_wine "$exe"

pids=()
for ((shard = 0; shard < shards; ++shard)); do
    if [ "$shards" -eq 1 ]; then
        wine "$PROGRAM" "$@" 2>/dev/null > "$SANDBOX/report-0.txt" &
    else
        GTEST_TOTAL_SHARDS=$shards GTEST_SHARD_INDEX=$shard wine "$PROGRAM" "$@" 2>/dev/null > "$SANDBOX/report-$shard.txt" &
    fi
    pids+=($!)
done

status=0
for ((shard = 0; shard < shards; ++shard)); do
    wait "${pids[$shard]}" || status=1
    [ "$shards" -gt 1 ] && echo "--- share $((shard + 1)) of $shards"
    cat "$SANDBOX/report-$shard.txt"
    # A run that ended before its report did (a crash under Wine) has no summary line.
    grep -q '^\[  PASSED  \] [0-9]* tests\?\.' "$SANDBOX/report-$shard.txt" ||
        { echo "FAIL: share $((shard + 1)) of the suites ended without its report" >&2; status=1; }
done
exit "$status"
