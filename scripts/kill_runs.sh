#!/usr/bin/env bash
# scripts/kill_runs.sh - the long runs of the kill and concurrency tests, with their figures.
#
#   bash scripts/kill_runs.sh [BUILD_DIR]    (default: build)
#
# ctest runs each of these with a few rounds; here they run at full length: 320 random kills
# of command-line batches (a third of the finishing runs killed too), four runs at once for 100
# rounds, a kill at each system call of the claim, 600 random kills of board batches. Each
# prints a "[ figures  ]" line; a failure stops the script.
set -euo pipefail
build=${1:-build}
tests=$build/tests/faults/journal_tests
export VORTANEX_CLI_KILL_ROUNDS=${VORTANEX_CLI_KILL_ROUNDS:-320}
export VORTANEX_RUNS_ROUNDS=${VORTANEX_RUNS_ROUNDS:-100}
export VORTANEX_KILL_ROUNDS=${VORTANEX_KILL_ROUNDS:-600}
for filter in 'CommandLine.KillAtRandom*' 'CommandLine.FourRunsAtOnce*' \
  'CommandLine.KillAtEachSystemCall*' 'Journal.KillAtRandom*'; do
  "$tests" --gtest_filter="$filter" | grep -E '^\[ *(figures|FAILED|OK) '
done
