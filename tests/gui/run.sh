#!/usr/bin/env bash
# Runs the window tests on a virtual X server of their own.
. "$(dirname "$0")/../support/isolate.sh"
exec xvfb-run -a -s "-screen 0 1280x1024x24" "$@"
