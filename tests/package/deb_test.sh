#!/usr/bin/env bash
# The Debian package that CPack makes from this build: lintian reports no error, the desktop
# entry and the metainfo validate, it holds what a desktop and a software centre need, its
# man pages render, and its program, unpacked, offers a package from the user's XDG
# firmware folder. Arguments: the build folder, and 1 when the build has the terminal program.
here=$(dirname "$0")
. "$here/../support/lib.sh"

build=$1 has_kvu=$2
name=orvane44cv-firmware-updater
program_name=Orvane44CVFirmwareUpdater
SANDBOX=$(mktemp -d /tmp/kvu-deb-test-XXXXXX)

#===============================================================================
# The package: its name, its fields, its files.
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
[ -n "$version" ] || fail "no project version in $build/CMakeCache.txt"
changelog_version=$(dpkg-parsechangelog -l "$build/packaging/changelog" -S Version)
[ "$changelog_version" = "$version" ] || fail "the changelog's latest entry is $changelog_version, the project $version"

(cd "$build" && cpack -G DEB -B "$SANDBOX/out") > "$SANDBOX/cpack.log" 2>&1 \
    || { cat "$SANDBOX/cpack.log"; fail "cpack failed"; }
deb=$SANDBOX/out/${name}_${version}_$(dpkg --print-architecture).deb
[ -f "$deb" ] || { ls "$SANDBOX/out"; fail "no $(basename "$deb")"; }
echo "package: $(basename "$deb"), $(stat -c %s "$deb") bytes"
dpkg-deb -I "$deb" control

[ "$(dpkg-deb -f "$deb" Package)" = "$name" ] || fail "wrong package name"
depends=$(dpkg-deb -f "$deb" Depends)
for lib in libc6 libasound2 libfreetype6; do
    [[ $depends == *"$lib "* ]] || fail "Depends lacks $lib, which dpkg-shlibdeps finds: $depends"
done

root=$SANDBOX/root
dpkg-deb -x "$deb" "$root" || fail "dpkg-deb -x failed"
expected=(
    usr/bin/$program_name
    usr/share/applications/$name.desktop
    usr/share/icons/hicolor/48x48/apps/$name.png
    usr/share/icons/hicolor/128x128/apps/$name.png
    usr/share/icons/hicolor/256x256/apps/$name.png
    usr/share/icons/hicolor/scalable/apps/$name.svg
    usr/share/metainfo/example.kavrin.$program_name.metainfo.xml
    usr/share/man/man1/$program_name.1.gz
    usr/share/doc/$name/copyright
    usr/share/doc/$name/changelog.gz
)
[ "$has_kvu" = 1 ] && expected+=(usr/bin/kvu usr/share/man/man1/kvu.1.gz)
for f in "${expected[@]}"; do
    [ -f "$root/$f" ] || fail "the package lacks /$f"
done
for size in 48 128 256; do
    [ "$(identify -format '%wx%h' "$root/usr/share/icons/hicolor/${size}x${size}/apps/$name.png")" = "${size}x${size}" ] \
        || fail "the ${size}x${size} icon has another size"
done
for licence in GPL-3.0+ GPL-3 ISC Apache-2.0; do
    grep -qx "License: $licence" "$root/usr/share/doc/$name/copyright" || fail "copyright lacks the licence $licence"
done
echo "contents:"
dpkg-deb -c "$deb" | awk '{ print "  " $3 "  " $6 }'

#===============================================================================
# The checkers.
lintian --fail-on error --tag-display-limit 0 "$deb" > "$SANDBOX/lintian.log" 2>&1
status=$?
echo "lintian:"; sed 's/^/  /' "$SANDBOX/lintian.log"
[ $status -eq 0 ] || fail "lintian reports an error"

desktop-file-validate "$root/usr/share/applications/$name.desktop" || fail "desktop-file-validate"
appstreamcli validate --no-net "$root"/usr/share/metainfo/*.metainfo.xml || fail "appstreamcli validate"
# The tree's check adds the desktop entry that the metainfo names.
appstreamcli validate-tree --no-net "$root" > /dev/null || fail "appstreamcli validate-tree"

for page in "$root"/usr/share/man/man1/*.1.gz; do
    MANWIDTH=80 man --warnings -l "$page" > "$SANDBOX/page.txt" 2> "$SANDBOX/page.err" || fail "man -l $(basename "$page")"
    [ -s "$SANDBOX/page.err" ] && { cat "$SANDBOX/page.err"; fail "man -l $(basename "$page") warns"; }
    grep -q '^NAME' "$SANDBOX/page.txt" || fail "$(basename "$page") renders without a NAME section"
    zcat "$page" | head -n 1 | grep -qF "$version\"" || fail "$(basename "$page")'s title line does not carry version $version"
    echo "ok: man -l $(basename "$page"), $(wc -l < "$SANDBOX/page.txt") lines"
done

#===============================================================================
# The unpacked program, HOME and XDG_DATA_HOME in the sandbox.
export HOME=$SANDBOX/home XDG_DATA_HOME=$SANDBOX/data
unset XDG_CONFIG_HOME XDG_DESKTOP_DIR
mkdir -p "$HOME/Desktop"
firmware=$XDG_DATA_HOME/$name/firmware
program=$root/usr/bin/$program_name
start_xvfb

# run_and_read WHAT: starts the program; the window must stay up without the "Error..."
# alert. FIELD becomes the pixel signature of the window's available-version field.
run_and_read()
{
    local id notice
    "$program" >/dev/null 2>&1 &
    APP_PID=$!
    id=$(wait_window "Orvane 44 CV Firmware Updater" 30) || fail "$1: no main window"
    # Without a usable ALSA sequencer an alert over the window says so; it is answered first.
    if notice=$(wait_window "No MIDI Access" 10); then
        for _ in 1 2 3 4 5; do
            press_return "$notice"
            sleep 1
            [ "$(count_windows "No MIDI Access")" -eq 0 ] && break
        done
    fi
    sleep 2
    [ "$(count_windows "Error...")" -eq 0 ] || fail "$1: the \"Error...\" alert is shown"
    kill -0 $APP_PID 2>/dev/null || fail "$1: the program ended"
    # The field lies at (136, 144) in the panel, under the 24-pixel menu bar. It is read until
    # two readings a second apart agree: on a busy machine the panel may still be painting, or
    # the packages still being verified. A reading counts only when it shows the field itself,
    # its black outline left and right and text in it (more colours than the box and its
    # outline): the notice can come up over it between the look for it and the screenshot.
    local previous="" misses=0
    FIELD=""
    for _ in $(seq 1 20); do
        # The notice may come up late, over the field: it is answered before each reading.
        if [ "$(count_windows "No MIDI Access")" -gt 0 ] && notice=$(wait_window "No MIDI Access" 1); then
            press_return "$notice"
            previous=""
            sleep 1
            continue
        fi
        import -window "$id" "$SANDBOX/window.png" || fail "$1: no screenshot"
        convert "$SANDBOX/window.png" -crop 120x24+136+168 +repage "$SANDBOX/field.png"
        if [ "$(convert "$SANDBOX/field.png" -format '%[pixel:p{0,12}] %[pixel:p{119,12}]' info:)" = "gray(0) gray(0)" ] \
           && [ "$(identify -format '%k' "$SANDBOX/field.png")" -gt 2 ]; then
            FIELD=$(identify -format '%#' "$SANDBOX/field.png")
            [ "$FIELD" = "$previous" ] && break
            previous=$FIELD
        else
            previous=""
            # What the notice covered may stay unpainted (seen now and then in the address
            # build, under Xvfb without a window manager): mapping the window again has the
            # program paint all of it.
            misses=$((misses + 1))
            if [ $((misses % 3)) -eq 0 ]; then
                xdotool windowunmap --sync "$id"
                xdotool windowmap --sync "$id"
            fi
        fi
        sleep 1
    done
    if [ -z "$previous" ] || [ "$FIELD" != "$previous" ]; then
        cp "$SANDBOX/window.png" "$build/package-deb-window.png"
        fail "$1: the version field never showed steadily (last screenshot: $build/package-deb-window.png)"
    fi
    kill $APP_PID
    wait_exit $APP_PID 20 || fail "$1: the program did not end when asked"
    APP_PID=
}

mkdir -p "$firmware"
make_package "$firmware" orvane44 1.3.2
run_and_read "1.3.2 in the user folder"
in_user_folder=$FIELD

mv "$firmware/orvane44-1.3.2.mfw" "$root/usr/bin/"
run_and_read "1.3.2 beside the program"
beside=$FIELD
rm "$root/usr/bin/orvane44-1.3.2.mfw"

make_package "$firmware" orvane44 1.3.7
run_and_read "1.3.7 in the user folder"
other=$FIELD

[ "$in_user_folder" = "$beside" ] || fail "the window shows another version for the package in the user folder"
[ "$in_user_folder" != "$other" ] || fail "the window shows the same for 1.3.2 and 1.3.7"
echo "ok: the unpacked program offers the package in $firmware"
