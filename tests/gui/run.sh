#!/usr/bin/env bash
# Runs the window tests on a virtual X server of their own.
. "$(dirname "$0")/../support/lib.sh"
start_xvfb
"$@"
