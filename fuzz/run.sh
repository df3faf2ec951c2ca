#!/usr/bin/env bash
# fuzz/run.sh - builds the fuzz targets when needed and runs each for a while.
#
#   fuzz/run.sh [seconds] [target...]
#
# seconds: time per target (default 30), given to libFuzzer as -max_total_time.
# target:  upload_list, dos_path, ... (default: every target built).
# Targets run in parallel, FUZZ_JOBS at a time (default: the number of cores). Each starts
# from its committed seeds (fuzz/corpus/<target>), with fuzz/<target>.dict as its
# dictionary when there is one, and keeps what it finds in
# fuzz/corpus-run/<target> (not committed). Prints per target the executions and the time
# from libFuzzer's final statistics; exits 1 when any target crashed or broke one of its
# invariants (the input is kept in <build>/fuzz-artifacts/<target>/).
# Build tree: VORTANEX_FUZZ_BUILD (default build-fuzz, clang, AddressSanitizer + UBSan).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VORTANEX_FUZZ_BUILD:-$root/build-fuzz}
seconds=${1:-30}
[[ $# -gt 0 ]] && shift
if ! [[ $seconds =~ ^[0-9]+$ ]] || [[ $seconds -lt 1 ]]; then
  echo "usage: fuzz/run.sh [seconds] [target...]" >&2
  exit 2
fi
jobs=${FUZZ_JOBS:-$(nproc)}
# The recording host makes a temporary directory per input: in memory when there is room.
if [[ -z ${TMPDIR:-} && -d /dev/shm && -w /dev/shm ]]; then
  export TMPDIR=/dev/shm
fi

echo "== building the fuzz targets in $build"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang \
  -DVORTANEX_FUZZ=ON -DVORTANEX_SANITIZE=ON >/dev/null
cmake --build "$build" --target vortanex_fuzz -j "$(nproc)" >/dev/null

targets=("$@")
if [[ ${#targets[@]} -eq 0 ]]; then
  for exe in "$build"/fuzz/fuzz_*; do
    [[ -x $exe && -f $exe ]] && targets+=("${exe##*/fuzz_}")
  done
fi
if [[ ${#targets[@]} -eq 0 ]]; then
  echo "no fuzz targets were built" >&2
  exit 1
fi
for target in "${targets[@]}"; do
  if [[ ! -x $build/fuzz/fuzz_$target ]]; then
    echo "no such fuzz target: $target" >&2
    exit 2
  fi
done

logs=$build/fuzz-logs
mkdir -p "$logs"

# Runs one target; its log is $logs/<target>.log, its exit status $logs/<target>.status,
# its wall time $logs/<target>.seconds.
run_one() {
  local target=$1
  local corpus=$root/fuzz/corpus-run/$target artifacts=$build/fuzz-artifacts/$target
  mkdir -p "$corpus" "$artifacts" "$root/fuzz/corpus/$target"
  local status=0 start=$SECONDS
  local dictionary=()
  [[ -f $root/fuzz/$target.dict ]] && dictionary=(-dict="$root/fuzz/$target.dict")
  ASAN_OPTIONS=${ASAN_OPTIONS:-halt_on_error=1:detect_leaks=1} \
  UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1} \
    "$build/fuzz/fuzz_$target" -max_total_time="$seconds" -print_final_stats=1 -timeout=30 \
      -rss_limit_mb=2560 -artifact_prefix="$artifacts/" "${dictionary[@]}" "$corpus" "$root/fuzz/corpus/$target" \
      >"$logs/$target.log" 2>&1 || status=$?
  echo "$status" >"$logs/$target.status"
  echo $((SECONDS - start)) >"$logs/$target.seconds"
}

echo "== running ${#targets[@]} target(s), $seconds s each, $jobs at a time"
running=0
for target in "${targets[@]}"; do
  if [[ $running -ge $jobs ]]; then
    wait -n || true
    running=$((running - 1))
  fi
  run_one "$target" &
  running=$((running + 1))
done
wait || true

# libFuzzer's figure for a statistic, or "?".
stat() { grep -m1 "^stat::$2:" "$logs/$1.log" | awk '{print $2}' || true; }

failed=0
printf '%-14s %14s %8s %10s %8s  %s\n' target executions seconds exec/s corpus result
for target in "${targets[@]}"; do
  status=$(cat "$logs/$target.status" 2>/dev/null || echo 1)
  executions=$(stat "$target" number_of_executed_units)
  rate=$(stat "$target" average_exec_per_sec)
  time=$(grep -m1 -oE '^Done [0-9]+ runs in [0-9]+ second' "$logs/$target.log" | awk '{print $5}' || true)
  [[ -n $time ]] || time=$(cat "$logs/$target.seconds" 2>/dev/null || true)  # ended early
  corpus=$(find "$root/fuzz/corpus-run/$target" -type f | wc -l)
  result=ok
  if [[ $status -ne 0 ]]; then
    result="FAILED (exit $status)"
    failed=1
  fi
  printf '%-14s %14s %8s %10s %8s  %s\n' "$target" "${executions:-?}" "${time:-?}" "${rate:-?}" \
    "$corpus" "$result"
done
if [[ $failed -ne 0 ]]; then
  for target in "${targets[@]}"; do
    [[ $(cat "$logs/$target.status" 2>/dev/null || echo 1) -eq 0 ]] && continue
    echo
    echo "== $target: $logs/$target.log"
    grep -A4 -E 'invariant broken|ERROR: (AddressSanitizer|libFuzzer|LeakSanitizer)|runtime error' \
      "$logs/$target.log" | head -20 || true
    grep -E "^artifact_prefix|Test unit written" "$logs/$target.log" | tail -1 || true
    echo "   (run it again: $build/fuzz/fuzz_$target <that file>)"
  done
  exit 1
fi
