#!/usr/bin/env bash
# Sets up, builds and runs every test.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
"$here/tools/setup.sh"
"$here/tools/build.sh"
cd "${KVU_BUILD_DIR:-$here/build}"
ctest --output-on-failure -j2 --timeout 900
