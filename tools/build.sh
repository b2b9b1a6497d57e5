#!/usr/bin/env bash
# Configures and builds into ./build (or $KVU_BUILD_DIR) with ninja, $KVU_JOBS jobs (2);
# KVU_WARNINGS_AS_ERRORS=ON (as CI sets it) makes the project's warnings errors.
#   ./tools/build.sh [CMAKE_OPTION...]
#   ./tools/build.sh --windows [CMAKE_OPTION...]
#       the Windows program and package tool, cross-built with MinGW-w64 into ./build-windows
#       (or $KVU_WINDOWS_BUILD_DIR); sets up the cross tools first. The package tool of the
#       native build (built first) appends KVU_FIRMWARE_PACKAGE there and serves its tests.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${KVU_BUILD_DIR:-$here/build}"

export CCACHE_BASEDIR="$here"
export CCACHE_NOHASHDIR=1

# configure_and_build FOLDER TARGET [CMAKE_OPTION...]: TARGET empty for all.
configure_and_build()
{
    local folder=$1 target=$2
    shift 2
    cmake -S "$here" -B "$folder" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
          ${KVU_WARNINGS_AS_ERRORS:+-DKVU_WARNINGS_AS_ERRORS="$KVU_WARNINGS_AS_ERRORS"} "$@"
    cmake --build "$folder" -j"${KVU_JOBS:-2}" ${target:+--target "$target"}
}

if [ "${1:-}" = "--windows" ]; then
    shift
    "$here/tools/setup.sh" --windows
    configure_and_build "$build" kvu_package
    configure_and_build "${KVU_WINDOWS_BUILD_DIR:-$here/build-windows}" "" \
        -DCMAKE_TOOLCHAIN_FILE="$here/cmake/MinGW-w64.toolchain.cmake" \
        -DJUCE_DIR=/usr/lib/x86_64-linux-gnu/cmake/JUCE-7.0.5 \
        -DKVU_HOST_PACKAGE_TOOL="$build/bin/kvu_package" "$@"
    exit
fi

configure_and_build "$build" "" "$@"
