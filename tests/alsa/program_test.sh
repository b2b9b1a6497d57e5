#!/usr/bin/env bash
# The unmodified program against the emulated Orvane 44 CV through the emulated ALSA
# sequencer: the test process hosts the sequencer and the devices and starts the program
# under umockdev's preload library, on a virtual X server with a sandbox HOME.
# Arguments: the program, the test executable.
here=$(dirname "$0")
. "$here/../app/lib.sh"

start_xvfb
make_sandbox "$1"

KVU_PROGRAM=$PROGRAM KVU_PROGRAM_HOME=$HOME "$2" --gtest_filter='AlsaProgramTest.*' \
    || fail "the program's update through the emulated sequencer"
echo "ok: the program through the emulated sequencer"
