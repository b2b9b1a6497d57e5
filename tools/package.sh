#!/usr/bin/env bash
# Builds (into ./build or $KVU_BUILD_DIR) and makes the Debian package,
# build/packages/orvane44cv-firmware-updater_<version>_<arch>.deb.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${KVU_BUILD_DIR:-$here/build}"

"$here/tools/build.sh" "$@"
cd "$build"
cpack -G DEB -B "$build/packages"
