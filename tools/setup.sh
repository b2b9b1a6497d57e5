#!/usr/bin/env bash
# Installs every Debian package that the build, the tests and the GUI tests need;
# with --windows also those of the Windows cross build and its checks (./tools/build.sh --windows).
# Safe to run again: packages already present are left as they are.
set -euo pipefail

packages=(
    build-essential cmake ninja-build ccache pkg-config
    juce-modules-source
    libasound2-dev libfreetype-dev libfontconfig1-dev
    libx11-dev libxrandr-dev libxinerama-dev libxcursor-dev libxext-dev libxcomposite-dev
    libgtest-dev googletest
    libpng-dev libjpeg-dev
    xvfb xauth xdotool x11-utils imagemagick util-linux
    xsettingsd                          # bench/window_start.sh: an XSETTINGS manager, as a desktop has
    zip unzip coreutils
    umockdev libumockdev-dev
    tmux strace
    fonts-roboto-unhinted
    fonts-noto-cjk                      # the Japanese texts: the embedded Roboto has no CJK glyphs
    dpkg-dev file lintian desktop-file-utils appstream man-db groff-base
    icnsutils                           # the macOS bundle's icon (png2icns), read back by its test (icns2png)
    clang libclang-rt-14-dev llvm       # the sanitizer builds: compiler, run-time libraries, symbolizer
)

# The Windows build: MinGW-w64 with the posix thread model (std::thread), its zlib, stb_image
# for JUCE's PNG and JPEG loaders, icotool for the icon, pefile and wrestool to read the .exe
# back, Wine to run it.
if [ "${1:-}" = "--windows" ]; then
    packages+=(
        mingw-w64 gcc-mingw-w64-x86-64-posix g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
        libz-mingw-w64-dev libstb-dev
        icoutils python3-pefile
        wine wine64
    )
fi

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
    sudo_cmd=""
    [ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
    $sudo_cmd apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
