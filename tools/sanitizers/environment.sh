# Sourced: exports the sanitizers' run-time options to everything started from here on
# (the test executables, the program in the scripted tests, the window tests under Xvfb).
# $1 is the build folder. Each instrumented process that reports anything writes a file
# of its own, kvu-sanitizer-report.<executable>.<pid>, in its working folder (somewhere in
# the build folder), so that reports of programs that a test script runs in the background
# are not lost. The name has no folder in it on purpose: a sanitizer creates the folders
# of its log path with mkdir before the program starts, which umockdev's preload library
# (the ALSA tests) cannot serve yet.
kvu_sanitizer_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
kvu_sanitizer_build="$1"
find "$kvu_sanitizer_build" -name 'kvu-sanitizer-report.*' -delete

kvu_sanitizer_common="halt_on_error=1:log_path=kvu-sanitizer-report:log_exe_name=1"
export ASAN_OPTIONS="$kvu_sanitizer_common:detect_leaks=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1"
export LSAN_OPTIONS="suppressions=$kvu_sanitizer_dir/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="$kvu_sanitizer_common:print_stacktrace=1:suppressions=$kvu_sanitizer_dir/ubsan.supp"
export TSAN_OPTIONS="$kvu_sanitizer_common:second_deadlock_stack=1:suppressions=$kvu_sanitizer_dir/tsan.supp"

# kvu_sanitizer_report_files: the reports written so far, one path a line, sorted.
kvu_sanitizer_report_files()
{
    find "$kvu_sanitizer_build" -name 'kvu-sanitizer-report.*' | sort
}

# kvu_sanitizer_reports_found: prints every report written so far; true when there was one.
kvu_sanitizer_reports_found()
{
    local found=1 f
    while IFS= read -r f; do
        echo "==== sanitizer report: $f"
        cat "$f"
        found=0
    done < <(find "$kvu_sanitizer_build" -name 'kvu-sanitizer-report.*')
    return $found
}
