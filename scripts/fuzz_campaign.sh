#!/usr/bin/env bash
# A fuzzing campaign, run by hand (not in CI: it takes hours). Builds every libFuzzer target with
# clang, the libraries instrumented too, under AddressSanitizer and UndefinedBehaviorSanitizer,
# then runs each target in turn at the lowest priority for a time or a number of runs.
#
#   scripts/fuzz_campaign.sh [--time SECONDS] [--runs N] [--jobs N] [TARGET...]
#
# Default: 1800 s per target, every target (one per folder of tests/fuzz/corpus). With both
# --time and --runs a target stops at whichever comes first. Each starts
# from its kept corpus and grows a working one in build-fuzz/corpus/NAME; inputs that crash,
# hang or leak land in build-fuzz/findings/NAME. The summary (runs, coverage, findings per
# target) is printed and kept in build-fuzz/campaign.txt (KORVINDEL_FUZZ_SUMMARY names another
# file, so that two campaigns on disjoint targets can share one build). A finding worth keeping becomes a
# file of tests/fuzz/corpus/NAME, which ctest replays from then on.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${KORVINDEL_FUZZ_BUILD:-$here/build-fuzz}
seconds=1800
runs=""
jobs=$(nproc)
targets=()
while [ $# -gt 0 ]; do
  case "$1" in
    --time) seconds=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --jobs) jobs=$2; shift 2 ;;
    -h|--help) sed -n '2,12p' "$0"; exit 0 ;;
    *) targets+=("$1"); shift ;;
  esac
done
if [ ${#targets[@]} -eq 0 ]; then
  for dir in "$here"/tests/fuzz/corpus/*/; do targets+=("$(basename "$dir")"); done
fi

cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
  -DKORVINDEL_FUZZ=ON -DKORVINDEL_SANITIZE=ON -DKORVINDEL_BUILD_GUI=OFF >/dev/null
nice -n 19 cmake --build "$build" -j "$jobs" --target "${targets[@]}"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$here/tests/lsan.supp}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1}
limit=(-max_total_time="$seconds")
[ -n "$runs" ] && limit+=(-runs="$runs")

summary=${KORVINDEL_FUZZ_SUMMARY:-$build/campaign.txt}
{
  echo "campaign $(date -u +%FT%TZ) on $(nproc) cores, ${limit[*]}"
  printf '%-24s %12s %8s %9s %8s %8s %s\n' target runs cov exec/s seconds findings exit
} | tee "$summary"
for t in "${targets[@]}"; do
  mkdir -p "$build/corpus/$t" "$build/findings/$t" "$build/logs"
  log="$build/logs/$t.log"
  status=0
  started=$SECONDS
  nice -n 19 "$build/bin/$t" "${limit[@]}" -print_final_stats=1 -timeout=25 -rss_limit_mb=2048 \
    -artifact_prefix="$build/findings/$t/" "$build/corpus/$t" "$here/tests/fuzz/corpus/$t" \
    >"$log" 2>&1 || status=$?
  executed=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  speed=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
  cov=$(grep -o 'cov: [0-9]*' "$log" | tail -1 | cut -d' ' -f2)
  findings=$(find "$build/findings/$t" -type f | wc -l)
  printf '%-24s %12s %8s %9s %8s %8s %s\n' "$t" "${executed:-?}" "${cov:-?}" "${speed:-?}" \
    "$((SECONDS - started))" "$findings" "$status" | tee -a "$summary"
done
