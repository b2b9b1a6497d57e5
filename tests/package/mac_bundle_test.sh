#!/usr/bin/env bash
# The macOS bundle step (cmake/MacBundle.cmake) run on Linux around a stand-in program: the
# bundle's Info.plist read back with plistlib (every key, the project's version and oldest
# macOS), the sizes of its icon read back with icns2png, its packages and definitions file; then
# a package rebuilt in place, and a configuration that drops a package and the definitions file.
# Argument: the build folder, whose CMakeCache.txt gives the project's version and oldest macOS.
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../support/lib.sh"

build=$1
cache_value() { sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt"; }
version=$(cache_value CMAKE_PROJECT_VERSION)
minimum=$(cache_value CMAKE_OSX_DEPLOYMENT_TARGET)
[ -n "$version" ] && [ -n "$minimum" ] || fail "no project version or CMAKE_OSX_DEPLOYMENT_TARGET in $build/CMakeCache.txt"

mkdir -p "$build/test-tmp"
work=$(mktemp -d "$build/test-tmp/mac-bundle-XXXXXX")
export HOME=$work/home
mkdir -p "$HOME" "$work/in"

make_package "$work/in" orvane44 1.3.2
make_package "$work/in" lumenta 2.0.1
cp "$here/../../resources/StateMachines.xml" "$work/in/vendor-definitions.xml"

project=$work/project
program_name="Stand-in Updater"
bundle=$project/$program_name.app
resources=$bundle/Contents/Resources

# configure_and_build PACKAGES DEFINITIONS: the stand-in's project configured with these and built.
configure_and_build()
{
    cmake -S "$here/mac_bundle" -B "$project" -G Ninja -DKVU_TEST_VERSION="$version" \
          -DCMAKE_OSX_DEPLOYMENT_TARGET="$minimum" -DKVU_TEST_PACKAGES="$1" -DKVU_TEST_DEFINITIONS="$2" \
          > "$work/configure.log" 2>&1 || { cat "$work/configure.log"; fail "the stand-in's project does not configure"; }
    cmake --build "$project" > "$work/build.log" 2>&1 || { cat "$work/build.log"; fail "the stand-in's bundle does not build"; }
}

# dist_holds NAME...: dist/ holds exactly these packages, each with the bytes of the one given.
dist_holds()
{
    local expected actual name
    expected=$(printf '%s\n' "$@" | sort)
    actual=$(ls -A "$resources/dist" | sort)
    [ "$actual" = "$expected" ] || fail "dist/ holds [$actual], expected [$expected]"
    for name in "$@"; do
        cmp -s "$work/in/$name" "$resources/dist/$name" || fail "dist/$name differs from the package given"
    done
}

# check_plist: every key of the Info.plist, no other, the project's version and oldest macOS.
check_plist()
{
    /usr/bin/python3 - "$bundle/Contents/Info.plist" "$program_name" "$version" "$minimum" <<'EOF' || fail "the Info.plist"
import plistlib, sys

path, program, version, minimum = sys.argv[1:]
with open (path, "rb") as f:
    plist = plistlib.load (f)

expected = {
    "CFBundleDevelopmentRegion": "en",
    "CFBundleExecutable": program,
    "CFBundleIconFile": "Icon.icns",
    "CFBundleIdentifier": "example.kavrin.StandInUpdater",
    "CFBundleInfoDictionaryVersion": "6.0",
    "CFBundleName": "Stand-in & <Test> Updater",
    "CFBundleDisplayName": "Stand-in & <Test> Updater",
    "CFBundlePackageType": "APPL",
    "CFBundleSignature": "????",
    "CFBundleShortVersionString": version,
    "CFBundleVersion": version,
    "LSMinimumSystemVersion": minimum,
    "NSHighResolutionCapable": True,
}

for key in sorted (set (plist) | set (expected)):
    if plist.get (key) != expected.get (key):
        print (f"{key}: {plist.get (key)!r}, expected {expected.get (key)!r}")

sys.exit (plist != expected)
EOF
}

#===============================================================================
configure_and_build "$work/in/orvane44-1.3.2.mfw;$work/in/lumenta-2.0.1.mfw" "$work/in/vendor-definitions.xml"

check_plist
echo "ok: Info.plist, version $version, macOS $minimum or later"

[ -x "$bundle/Contents/MacOS/$program_name" ] && cmp -s "$project/$program_name" "$bundle/Contents/MacOS/$program_name" \
    || fail "Contents/MacOS/$program_name is not the program"
[ "$(cat "$bundle/Contents/PkgInfo")" = "APPL????" ] || fail "PkgInfo"

# The icon: each size of a Mac's icon set up to the art's 256 pixels, square, transparent
# around the art's rounded corners, and the art itself at its own size.
mkdir -p "$work/icon"
icns2png -x -o "$work/icon" "$resources/Icon.icns" > "$work/icns2png.log" 2>&1 \
    || { cat "$work/icns2png.log"; fail "icns2png cannot read Resources/Icon.icns"; }
sizes=$(for png in "$work/icon"/*.png; do identify -format '%wx%h\n' "$png"; done | sort -n | tr '\n' ' ')
[ "$sizes" = "16x16 32x32 128x128 256x256 " ] || fail "the icon's sizes are $sizes"
for png in "$work/icon"/*.png; do
    [ "$(convert "$png" -format '%[fx:p{0,0}.a]' info:)" = 0 ] || fail "$(basename "$png") is not transparent in its corner"
done
difference=$(compare -metric RMSE "$work/icon/Icon_256x256x32.png" "$here/../../resources/kavrinIcon.png" null: 2>&1 \
             | sed -n 's/.*(\(.*\))/\1/p')
awk -v d="$difference" 'BEGIN { exit !(d != "" && d < 0.01) }' || fail "the 256-pixel icon is not the art (RMSE $difference)"
echo "ok: Icon.icns holds $sizes"

dist_holds orvane44-1.3.2.mfw lumenta-2.0.1.mfw
cmp -s "$work/in/vendor-definitions.xml" "$resources/StateMachines.xml" || fail "Resources/StateMachines.xml is not the definitions file given"
echo "ok: dist/ holds the two packages, Resources/StateMachines.xml the definitions"

#===============================================================================
# A package rebuilt where it is (a zip comment added) reaches the bundle at the next build.
printf 'rebuilt\n' | zip -q -z "$work/in/orvane44-1.3.2.mfw" || fail "zip -z"
cmake --build "$project" > "$work/build.log" 2>&1 || { cat "$work/build.log"; fail "the rebuild"; }
dist_holds orvane44-1.3.2.mfw lumenta-2.0.1.mfw
echo "ok: a package rebuilt in place is copied again"

# Without the second package and without a definitions file: neither stays in the bundle.
configure_and_build "$work/in/orvane44-1.3.2.mfw" ""
dist_holds orvane44-1.3.2.mfw
[ ! -e "$resources/StateMachines.xml" ] || fail "Resources/StateMachines.xml stays without a definitions file"
check_plist
echo "ok: without a definitions file and the second package, the bundle holds neither"
