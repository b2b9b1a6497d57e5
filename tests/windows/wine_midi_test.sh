#!/usr/bin/env bash
# The Windows programs' real MIDI path under Wine: WinMM -> Wine's ALSA driver -> alsa-lib ->
# /dev/snd/seq, served from the emulated sequencer of the Linux build's ALSA test process
# through its preload library (tests/alsa/SequencerSocketPreload.c). That process hosts the
# sequencer and the devices and starts the Windows programs under Wine (tests/alsa/WineMidiTests.cpp).
#   wine_midi_test.sh PROGRAM.exe PROBE.exe HOST_PACKAGE_TOOL TRACE_FOLDER
# The Linux build is the one whose package tool is given (bin/ beside it). Wine's MIDI traces
# (WINEDEBUG=+midi,+winmm) and the programs' output are kept in TRACE_FOLDER.
here=$(dirname "$0")
. "$here/wine_lib.sh"

host_bin=$(dirname "$3")
host_tests=$(dirname "$host_bin")/tests/alsa/kvu_alsa_tests
if [ ! -x "$host_tests" ] || [ ! -f "$host_bin/libkvu_sequencer_preload.so" ]; then
    echo "SKIP: no ALSA test build beside the package tool (build kvu_alsa_tests in $(dirname "$host_bin"))"
    exit 77
fi

start_wine "$1"
cp "$2" "$SANDBOX/bin/"

# Wine's audio through ALSA, whose driver carries its MIDI; winmm loads it only when ALSA's
# default PCM opens, and this machine has no sound card: a null one stands in.
wine reg add 'HKCU\Software\Wine\Drivers' /v Audio /d alsa /f >/dev/null 2>&1 || fail "wine reg failed"
wineserver -w
printf 'pcm.!default { type null }\n' > "$HOME/.asoundrc"

rm -rf "$4"
mkdir -p "$4"
KVU_WINE_PROGRAM=$PROGRAM KVU_WINE_PROBE=$SANDBOX/bin/$(basename "$2") KVU_WINE_HOME=$HOME KVU_WINE_TRACES=$4 \
WINEDEBUG=+midi,+winmm "$host_tests" --gtest_filter='WineMidiTest.*' || fail "the Windows programs through WinMM and the emulated sequencer"
wineserver -k 2>/dev/null
echo "ok: the Windows programs through WinMM and the emulated sequencer"
