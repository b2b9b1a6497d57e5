# Sourced: exports the sanitizers' run-time options to everything started from here on
# (the test executables, the program in the scripted tests, the window tests under Xvfb).
# $1 is a folder for the reports: each instrumented process that reports anything writes
# a file of its own there, named after the executable and its process id, so reports of
# programs run in the background by a test script are not lost.
kvu_sanitizer_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
kvu_sanitizer_reports="$1"
mkdir -p "$kvu_sanitizer_reports"
rm -f "$kvu_sanitizer_reports"/*

kvu_sanitizer_common="halt_on_error=1:log_path=$kvu_sanitizer_reports/report:log_exe_name=1"
export ASAN_OPTIONS="$kvu_sanitizer_common:detect_leaks=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1"
export LSAN_OPTIONS="suppressions=$kvu_sanitizer_dir/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="$kvu_sanitizer_common:print_stacktrace=1:suppressions=$kvu_sanitizer_dir/ubsan.supp"
export TSAN_OPTIONS="$kvu_sanitizer_common:second_deadlock_stack=1:suppressions=$kvu_sanitizer_dir/tsan.supp"

# kvu_sanitizer_reports_found: prints every report written so far; true when there was one.
kvu_sanitizer_reports_found()
{
    local found=1 f
    for f in "$kvu_sanitizer_reports"/*; do
        [ -e "$f" ] || continue
        echo "==== sanitizer report: $(basename "$f")"
        cat "$f"
        found=0
    done
    return $found
}
