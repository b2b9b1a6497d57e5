#!/usr/bin/env bash
# Configures and builds into ./build (or $KVU_BUILD_DIR) with ninja, $KVU_JOBS jobs (2);
# KVU_WARNINGS_AS_ERRORS=ON (as CI sets it) makes the project's warnings errors.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${KVU_BUILD_DIR:-$here/build}"

export CCACHE_BASEDIR="$here"
export CCACHE_NOHASHDIR=1

cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      ${KVU_WARNINGS_AS_ERRORS:+-DKVU_WARNINGS_AS_ERRORS="$KVU_WARNINGS_AS_ERRORS"} "$@"
cmake --build "$build" -j"${KVU_JOBS:-2}"
