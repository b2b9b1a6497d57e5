#!/usr/bin/env bash
# Sets up, builds and starts the program.
#   ./tools/run.sh             the system's MIDI when a usable ALSA sequencer exists,
#                              otherwise the simulated Orvane 44 CV (saying why)
#   ./tools/run.sh --simulate  the simulated Orvane 44 CV, whatever the machine has
#   ./tools/run.sh --real      the system's MIDI, whatever the machine has
# Further arguments go to the program.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"

mode=auto
case "${1:-}" in
    --simulate) mode=simulate; shift ;;
    --real)     mode=real; shift ;;
esac

"$here/tools/setup.sh"
"$here/tools/build.sh"

if [ "$mode" = auto ]; then
    if [ -r /dev/snd/seq ] && [ -w /dev/snd/seq ]; then
        mode=real
    else
        echo "run.sh: no usable ALSA sequencer (/dev/snd/seq missing or not readable and writable): starting with the simulated Orvane 44 CV; --real forces the system's MIDI"
        mode=simulate
    fi
fi

program="${KVU_BUILD_DIR:-$here/build}/bin/Orvane44CVFirmwareUpdater"
if [ "$mode" = simulate ]; then
    exec "$program" --simulate "$@"
fi
exec "$program" "$@"
