#!/usr/bin/env bash
# Sets up, builds and runs every test.
#   ./tools/test.sh                      in ./build (or $KVU_BUILD_DIR)
#   ./tools/test.sh --sanitize address   built with AddressSanitizer and UndefinedBehaviorSanitizer
#   ./tools/test.sh --sanitize thread    built with ThreadSanitizer
#   --build-only / --no-build            only the build, or only the tests of a finished build
# A sanitizer build has a folder of its own beside the normal one (./build-address,
# ./build-thread); any sanitizer report fails the run. Further arguments go to ctest.
# With KVU_PHASE_LOG set (tools/phases.sh), the build and each ctest call are timed phases.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${KVU_BUILD_DIR:-$here/build}"
. "$here/tools/phases.sh"

sanitize=""
steps=both
while [ $# -gt 0 ]; do
    case "$1" in
        --sanitize)   sanitize="${2:?--sanitize takes address or thread}"; shift 2 ;;
        --build-only) steps=build; shift ;;
        --no-build)   steps=tests; shift ;;
        *) break ;;
    esac
done

config=normal
cmake_options=()
if [ -n "$sanitize" ]; then
    config=$sanitize
    build="$build-$sanitize"
    cmake_options=(-DKVU_SANITIZE="$sanitize")
    [ "$sanitize" = address ] && cmake_options+=(-DKVU_FUZZ=ON)   # the fuzz targets' corpora are replayed too
fi

if [ "$steps" != tests ]; then
    "$here/tools/setup.sh"
    KVU_BUILD_DIR="$build" kvu_phase "build $config" "$here/tools/build.sh" "${cmake_options[@]}"
fi

[ "$steps" = build ] && exit 0

# The tests labelled waits (see tests/CMakeLists.txt) mostly wait for the simulated
# device: they run a dozen at a time, beside the others, which run two at a time. Both
# runs always run; the output of the waiting ones follows the others'.
[ -n "$sanitize" ] && . "$here/tools/sanitizers/environment.sh" "$build"
cd "$build"
waiting_output=$(mktemp /tmp/kvu-ctest-XXXXXX)
kvu_phase "ctest $config waits" ctest --output-on-failure --timeout 900 -L waits -j"${KVU_WAITING_JOBS:-12}" "$@" \
    > "$waiting_output" 2>&1 &
waiting=$!
status=0
kvu_phase "ctest $config others" ctest --output-on-failure --timeout 900 -LE waits -j"${KVU_JOBS:-2}" "$@" || status=$?
wait $waiting || status=$?
cat "$waiting_output"
rm -f "$waiting_output"

if [ -n "$sanitize" ] && kvu_sanitizer_reports_found; then
    echo "FAIL: sanitizer reports (above)" >&2
    exit 1
fi
exit $status
