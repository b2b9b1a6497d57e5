#!/usr/bin/env bash
# Builds the fuzz targets with AddressSanitizer and UndefinedBehaviorSanitizer (clang) and
# fuzzes each target in turn for the given seconds (default 60), niced. Inputs that add coverage go to
# <build>/fuzz/corpus/<target>, findings to <build>/fuzz/findings/<target>; the end prints the
# executions and findings of each target.
#   tools/fuzz.sh [seconds] [target...]      targets: as fuzz/targets.txt lists them
# The build folder is the one ./tools/test.sh --sanitize address uses ($KVU_BUILD_DIR-address,
# ./build-address by default), configured as that script configures it, so the two share one
# build; only the fuzz targets are built here.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${KVU_BUILD_DIR:-$here/build}-address"
seconds="${1:-60}"
shift || true
targets=("$@")
# fuzz/targets.txt: name, source, dictionary (or -), one target a line.
declare -A dictionary=()
all=()
while read -r name _ dict; do
    all+=("$name")
    [ "$dict" != - ] && dictionary[$name]=$dict
done < <(grep '^[a-z]' "$here/fuzz/targets.txt")
[ ${#targets[@]} -gt 0 ] || targets=("${all[@]}")

"$here/tools/setup.sh"

export CCACHE_BASEDIR="$here"
export CCACHE_NOHASHDIR=1
# The targets' scratch files (the appended-archive target writes a program file per run)
# stay in memory where it can.
[ -d /dev/shm ] && [ -w /dev/shm ] && export TMPDIR=/dev/shm
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKVU_SANITIZE=address -DKVU_FUZZ=ON >/dev/null
nice -n 10 cmake --build "$build" -j"${KVU_JOBS:-2}" --target "${targets[@]/#/kvu_fuzz_}"

summary=()

for t in "${targets[@]}"; do
    corpus="$build/fuzz/corpus/$t"
    findings="$build/fuzz/findings/$t"
    log="$build/fuzz/$t.log"
    mkdir -p "$corpus" "$findings"
    before=$(ls "$findings" | wc -l)

    args=(-max_total_time="$seconds" -print_final_stats=1 -timeout=10 -rss_limit_mb=1024
          -artifact_prefix="$findings/")
    [ -n "${dictionary[$t]:-}" ] && args+=(-dict="$here/fuzz/${dictionary[$t]}")

    echo "== $t: ${seconds}s"
    set +e
    nice -n 10 "$build/fuzz/kvu_fuzz_$t" "${args[@]}" "$corpus" "$here/fuzz/corpus/$t" >"$log" 2>&1
    status=$?
    set -e

    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
    speed=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
    found=$(( $(ls "$findings" | wc -l) - before ))
    [ "$status" -ne 0 ] && [ "$found" -eq 0 ] && found="exit $status"
    summary+=("$(printf '%-18s %14s executions %8s exec/s   findings: %s' "$t" "${runs:-?}" "${speed:-?}" "$found")")

    if [ "$found" != 0 ]; then
        grep -E "^(==[0-9]+==ERROR|SUMMARY|FINDING|.*runtime error)" "$log" | head -5 || true
        ls -t "$findings" | head -3 | sed "s|^|    $findings/|"
    fi
done

echo
printf '%s\n' "${summary[@]}"
