#!/usr/bin/env bash
# Sets up, builds and runs every test.
#   ./tools/test.sh                      in ./build (or $KVU_BUILD_DIR)
#   ./tools/test.sh --sanitize address   built with AddressSanitizer and UndefinedBehaviorSanitizer
#   ./tools/test.sh --sanitize thread    built with ThreadSanitizer
# A sanitizer build has a folder of its own beside the normal one (./build-address,
# ./build-thread); any sanitizer report fails the run. Further arguments go to ctest.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${KVU_BUILD_DIR:-$here/build}"

sanitize=""
if [ "${1:-}" = "--sanitize" ]; then
    sanitize="${2:?--sanitize takes address or thread}"
    shift 2
fi

"$here/tools/setup.sh"

# The tests labelled waits (see tests/CMakeLists.txt) mostly wait for the simulated
# device: they run a dozen at a time, the others two at a time. Both runs always run.
run_tests()
{
    local status=0
    ctest --output-on-failure --timeout 900 -L waits -j"${KVU_WAITING_JOBS:-12}" "$@" || status=$?
    ctest --output-on-failure --timeout 900 -LE waits -j"${KVU_JOBS:-2}" "$@" || status=$?
    return $status
}

if [ -z "$sanitize" ]; then
    "$here/tools/build.sh"
    cd "$build"
    run_tests "$@"
    exit
fi

build="$build-$sanitize"
fuzz=()
[ "$sanitize" = address ] && fuzz=(-DKVU_FUZZ=ON)   # the fuzz targets' corpora are replayed too
KVU_BUILD_DIR="$build" "$here/tools/build.sh" -DKVU_SANITIZE="$sanitize" "${fuzz[@]}"
. "$here/tools/sanitizers/environment.sh" "$build"
cd "$build"
status=0
run_tests "$@" || status=$?

if kvu_sanitizer_reports_found; then
    echo "FAIL: sanitizer reports (above)" >&2
    exit 1
fi
exit $status
