# Sourced: times the phases of a run (set-up, each build, each ctest call) and prints one
# line per phase, with its start, its wall time and its result, and the total at the end.
#
#   kvu_phases_begin              starts the clock; the lines are printed when the shell exits,
#                                 also after a failure (every phase ended so far)
#   kvu_phase NAME COMMAND...     runs the command as a phase; returns its status
#
# Phases started by scripts run from here (tools/test.sh records its builds and ctest calls)
# land in the same list through KVU_PHASE_LOG. Phases may run side by side: the start
# column tells which overlapped.

kvu_phase()
{
    local name="$1" start end status
    shift
    start=$(date +%s)
    # In a list, so that a caller's "set -e" lets a failed phase be recorded before it ends the caller.
    "$@" && status=0 || status=$?
    end=$(date +%s)
    [ -n "${KVU_PHASE_LOG:-}" ] && printf '%s\t%s\t%s\t%s\n' "$start" "$end" "$status" "$name" >> "$KVU_PHASE_LOG"
    return $status
}

kvu_phases_print()
{
    local total_start="$1" now start end status name
    now=$(date +%s)
    echo
    echo "==== phases (start after the beginning, wall time, result)"
    sort -n "$KVU_PHASE_LOG" | while IFS=$'\t' read -r start end status name; do
        printf '%-34s +%3dm%02ds  %3dm%02ds  %s\n' "$name" \
               $(((start - total_start) / 60)) $(((start - total_start) % 60)) \
               $(((end - start) / 60)) $(((end - start) % 60)) \
               "$([ "$status" = 0 ] && echo ok || echo "FAILED ($status)")"
    done
    printf '%-34s %7s  %3dm%02ds\n' "total" "" $(((now - total_start) / 60)) $(((now - total_start) % 60))
}

kvu_phases_begin()
{
    export KVU_PHASE_LOG
    KVU_PHASE_LOG=$(mktemp /tmp/kvu-phases-XXXXXX)
    KVU_PHASES_START=$(date +%s)
    trap 'kvu_phases_print "$KVU_PHASES_START"; rm -f "$KVU_PHASE_LOG"' EXIT
}
