# Sourced: times the phases of a run (set-up, each build, each ctest call) and prints one
# line per phase, with its start, its wall time and its result, and the total at the end.
#
#   kvu_phases_begin              starts the clock; the lines are printed when the shell exits,
#                                 also after a failure (every phase ended so far)
#   kvu_phase NAME COMMAND...     runs the command as a phase; returns its status
#   kvu_phase_note STATUS NAME START END FILE...
#                                 records a phase whose result is more than a status (a suite that
#                                 passed but left sanitizer reports): STATUS is printed as it is,
#                                 and the first frames of each FILE under the phase lines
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

kvu_phase_note()
{
    local status="$1" name="$2" start="$3" end="$4" f
    shift 4
    [ -n "${KVU_PHASE_LOG:-}" ] || return 0
    printf '%s\t%s\t%s\t%s\n' "$start" "$end" "$status" "$name" >> "$KVU_PHASE_LOG"
    for f in "$@"; do
        {
            echo "---- $name: $f"
            kvu_report_head "$f"
        } >> "$KVU_PHASE_LOG.reports"
    done
}

# The head of a sanitizer report: what it found, the first frames of each stack, its summary.
kvu_report_head()
{
    awk '/(WARNING|ERROR): [A-Za-z]*Sanitizer/ || /^SUMMARY:/ || /:$/ { print; next }
         /^ *#[0-3] / { print }' "$1" | head -n 40
}

kvu_result()
{
    case "$1" in
        0)             echo ok ;;
        report-exit)   echo "FAILED (sanitizer report at exit)" ;;
        *+report)      echo "FAILED (${1%+report}, sanitizer report)" ;;
        *)             echo "FAILED ($1)" ;;
    esac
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
               "$(kvu_result "$status")"
    done
    printf '%-34s %7s  %3dm%02ds\n' "total" "" $(((now - total_start) / 60)) $(((now - total_start) % 60))
    if [ -s "$KVU_PHASE_LOG.reports" ]; then
        echo
        echo "==== sanitizer reports of the phases above (first frames; the whole reports are in the log above)"
        cat "$KVU_PHASE_LOG.reports"
    fi
}

kvu_phases_begin()
{
    export KVU_PHASE_LOG
    KVU_PHASE_LOG=$(mktemp /tmp/kvu-phases-XXXXXX)
    KVU_PHASES_START=$(date +%s)
    trap 'kvu_phases_print "$KVU_PHASES_START"; rm -f "$KVU_PHASE_LOG" "$KVU_PHASE_LOG.reports"' EXIT
}
