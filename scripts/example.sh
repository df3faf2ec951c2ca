#!/usr/bin/env bash
# scripts/example.sh - builds vortanex and its adapters (nothing else: the adapters include the
# scanner's compiled part, so a run with Scan 1 works too) and runs it over the bundled example
# board. Installs only the packages a run needs (scripts/deps.sh run).
#
#   bash scripts/example.sh               build in build-example/ and run the example
#   bash scripts/example.sh --build-only  only the build, installing nothing (VORTANEX_EXAMPLE_BUILD
#                                         names another build directory; a test builds there)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
if [[ ${1:-} != --build-only ]]; then
  bash scripts/deps.sh run
fi
build=${VORTANEX_EXAMPLE_BUILD:-$root/build-example}
cmake -S "$root" -B "$build" -G Ninja -DVORTANEX_TESTS=OFF >/dev/null
cmake --build "$build" -j "${VORTANEX_EXAMPLE_JOBS:-$(nproc)}" --target vortanex vortanex_adapters
if [[ ${1:-} == --build-only ]]; then
  exit 0
fi
exec bash examples/run-example.sh "$build/vortanex"
