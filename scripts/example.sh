#!/usr/bin/env bash
# scripts/example.sh - builds vortanex and runs it over the bundled example board.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/deps.sh
bash scripts/build.sh build
exec bash examples/run-example.sh "$root/build/vortanex"
