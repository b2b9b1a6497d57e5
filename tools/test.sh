#!/usr/bin/env bash
# Sets up, builds and runs every test.
#   ./tools/test.sh                      the Linux build (./build) and the Windows cross build
#                                        (./build-windows), and both suites (Windows: under Wine)
#   ./tools/test.sh --linux | --windows  one of the two
#   ./tools/test.sh --sanitize address   built with AddressSanitizer and UndefinedBehaviorSanitizer
#   ./tools/test.sh --sanitize thread    built with ThreadSanitizer
#   --build-only / --no-build            only the builds, or only the suites of finished builds
# A sanitizer build has a folder of its own beside the normal one (./build-address,
# ./build-thread); any sanitizer report fails the run. Further arguments go to ctest.
# With KVU_PHASE_LOG set (tools/phases.sh), each build and each ctest call is a timed phase.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${KVU_BUILD_DIR:-$here/build}"
. "$here/tools/phases.sh"

configs=(normal windows)
steps=both
while [ $# -gt 0 ]; do
    case "$1" in
        --sanitize)   configs=("${2:?--sanitize takes address or thread}"); shift 2 ;;
        --linux)      configs=(normal); shift ;;
        --windows)    configs=(windows); shift ;;
        --build-only) steps=build; shift ;;
        --no-build)   steps=tests; shift ;;
        *) break ;;
    esac
done

folder_of()
{
    case "$1" in
        normal)  echo "$build" ;;
        windows) echo "${KVU_WINDOWS_BUILD_DIR:-$here/build-windows}" ;;
        *)       echo "$build-$1" ;;
    esac
}

build_config()
{
    case "$1" in
        normal)  kvu_phase "build normal" "$here/tools/build.sh" ;;
        windows) kvu_phase "build windows" "$here/tools/build.sh" --windows ;;
        address) KVU_BUILD_DIR="$(folder_of address)" kvu_phase "build address" "$here/tools/build.sh" \
                     -DKVU_SANITIZE=address -DKVU_FUZZ=ON ;;   # the fuzz targets' corpora are replayed too
        thread)  KVU_BUILD_DIR="$(folder_of thread)" kvu_phase "build thread" "$here/tools/build.sh" \
                     -DKVU_SANITIZE=thread ;;
        *) echo "test.sh: --sanitize takes address or thread, not $1" >&2; return 2 ;;
    esac
}

# A ctest call as a phase. In a sanitizer build (sanitized=yes) a report written during it fails
# the phase, and its line tells whether the suite's tests had all passed (a process that reported
# at its exit: "FAILED (sanitizer report at exit)"); the reports' first frames follow the phase
# lines (tools/phases.sh).
ctest_phase()
{
    local name=$1 sanitized=$2 start end status=0 before new
    shift 2
    if [ "$sanitized" = no ]; then
        kvu_phase "$name" ctest "$@"
        return
    fi
    before=$(kvu_sanitizer_report_files)
    start=$(date +%s)
    ctest "$@" || status=$?
    end=$(date +%s)
    new=$(comm -13 <(echo "$before") <(kvu_sanitizer_report_files))
    if [ -z "$new" ]; then
        kvu_phase_note "$status" "$name" "$start" "$end"
        return $status
    fi
    # shellcheck disable=SC2086  # one report file per line, names without blanks
    kvu_phase_note "$([ "$status" = 0 ] && echo report-exit || echo "$status+report")" \
                   "$name" "$start" "$end" $new
    return 1
}

# The tests labelled waits (see tests/CMakeLists.txt) mostly wait for the simulated device:
# they run a dozen at a time, then the others two at a time. Both runs always run.
run_suite_in_two()
{
    local config=$1 sanitized=$2 status=0
    shift 2
    ctest_phase "ctest $config waits" "$sanitized" --output-on-failure --timeout 900 -L waits -LE 'manual|wine_midi' -j"${KVU_WAITING_JOBS:-12}" "$@" || status=$?
    ctest_phase "ctest $config others" "$sanitized" --output-on-failure --timeout 900 -LE 'waits|wine_midi' -j"${KVU_JOBS:-2}" "$@" || status=$?
    return $status
}

# A configuration's suite, in its build folder. A sanitizer build fails on any report.
run_suite()
{
    local config=$1 status=0
    shift
    cd "$(folder_of "$config")"

    case "$config" in
        normal)  run_suite_in_two normal no "$@" || status=$? ;;
        # Under Wine the update roads and the fault matrix (label waits) run each test in a
        # Wine process of its own; a test labelled manual would be left to be run by hand.
        # The real MIDI path under Wine (label wine_midi), against the emulated sequencer of the
        # Linux build's ALSA tests, alone after them: it keeps time with the device and Wine.
        windows) run_suite_in_two windows no "$@" || status=$?
                 kvu_phase "ctest windows wine_midi" ctest --output-on-failure --timeout 900 -L wine_midi "$@" || status=$? ;;
        *)
            . "$here/tools/sanitizers/environment.sh" "$(pwd)"
            run_suite_in_two "$config" yes "$@" || status=$?
            if kvu_sanitizer_reports_found; then
                echo "FAIL: sanitizer reports (above)" >&2
                status=1
            fi ;;
    esac
    return $status
}

if [ "$steps" != tests ]; then
    "$here/tools/setup.sh"
    for config in "${configs[@]}"; do
        build_config "$config"
    done
fi

[ "$steps" = build ] && exit 0

# One suite after the other: their tests keep time with the simulated device and with Wine,
# and two suites at once on two cores make them miss it.
status=0
for config in "${configs[@]}"; do
    ( run_suite "$config" "$@" ) || status=1
done
exit $status
