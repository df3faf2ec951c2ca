#!/usr/bin/env bash
# scripts/example.sh - builds vortanex and its adapters (nothing else) and runs it over the
# bundled example board. Installs only the packages a run needs (scripts/deps.sh run).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/deps.sh run
build=$root/build-example
cmake -S "$root" -B "$build" -G Ninja -DVORTANEX_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target vortanex vortanex_adapters
exec bash examples/run-example.sh "$build/vortanex"
