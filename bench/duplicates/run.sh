#!/usr/bin/env bash
# bench/duplicates/run.sh - the duplicate search over a generated PROBOARD.LOG, against grep.
#
#   bench/duplicates/run.sh [MiB ...]      default: 100 1024
#
# For each size: generates a host log (lines of 40 to 80 characters, 0.1 % DUPE lines) in
# a temporary directory, reads it once so both contenders start from the page cache, then
# runs FindDuplicates over it with 99 uploads through the real file layer and times
# grep -c -F DUPE on the same file. Prints both times, their ratio and the search's peak
# resident memory. RUNS=n repeats each search (default 3). BUILD=dir uses that build
# tree (default: build-bench, configured as a Release build). TMPDIR picks the disk.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${BUILD:-$root/build-bench}
runs=${RUNS:-3}
if [[ -z ${BUILD:-} ]]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
cmake --build "$build" --target bench_duplicates >/dev/null
bench=$build/bench/duplicates/bench_duplicates

sizes=("$@")
[[ ${#sizes[@]} -gt 0 ]] || sizes=(100 1024)

work=$(mktemp -d "${TMPDIR:-/tmp}/vortanex-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/C/SYSTEM"
log=$work/C/SYSTEM/PROBOARD.LOG

for mib in "${sizes[@]}"; do
  free_kib=$(df -Pk "$work" | awk 'NR == 2 { print $4 }')
  if (( free_kib < mib * 1024 + 65536 )); then
    echo "not enough space in $work for $mib MiB" >&2
    exit 1
  fi
  echo "== PROBOARD.LOG of $mib MiB, 99 uploads"
  "$bench" generate "$log" "$mib"
  cat "$log" >/dev/null
  for ((run = 1; run <= runs; run++)); do
    echo "-- run $run"
    "$bench" search "$work/C"
  done
  rm -f "$log"
done
