#!/usr/bin/env bash
# bench/all.sh - every benchmark, one after another, in one Release build tree:
#
#   bash bench/all.sh [MiB ...]      the duplicate search's log sizes (default 1024)
#
# 1. the duplicate search: a whole vortanex run over a large PROBOARD.LOG against grep;
# 2. the run: 99 ZIP, ARJ, RAR and LZH uploads against a sysop's loop of the format's tool;
# 3. the scan: 20 ZIP uploads with a database of 1,000,000 signatures against one clamscan
#    over the 20 files plus the unzip loop.
# Each prints its figures, the anchor beside each and the ratio. BUILD=dir names the tree
# (default build-bench).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD:-$root/build-bench}
bash "$root/scripts/deps.sh"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j "$(nproc)" >/dev/null

echo "== the duplicate search"
BUILD=$build bash "$root/bench/duplicates/run.sh" "$@"
echo "== the run over 99 uploads per format"
cmake --build "$build" --target bench_run
echo "== the scan"
cmake --build "$build" --target bench_scan
