#!/usr/bin/env bash
# tests/adapters/pbutil_test.sh - the pbutil adapter: nothing to do by default, the board's own
# indexer when one is plugged in, and a refusal for a hook that cannot be a configured program.
source "$(dirname -- "${BASH_SOURCE[0]}")/testlib.bash"

unset VORTANEX_PBUTIL_HOOK
export VORTANEX_ADAPTERS_CONF=$scratch/none.conf

run "$ADAPTERS/pbutil" FI
expect_status "no indexer configured" 0
expect_grep "no indexer configured: says so" "$scratch/out" 'no file-base indexer configured'

# The hook records its arguments and ends with the status asked for.
cat >"$scratch/indexer" <<'HOOK'
#!/bin/bash
printf '%s\n' "$@" >"$INDEXER_LOG"
exit "${INDEXER_STATUS:-0}"
HOOK
chmod +x "$scratch/indexer"
export INDEXER_LOG=$scratch/indexer.log

VORTANEX_PBUTIL_HOOK=$scratch/indexer run "$ADAPTERS/pbutil" FI
expect_status "indexer from the environment" 0
expect_same "indexer from the environment: given FI" "$INDEXER_LOG" <(printf 'FI\n')

rm -f -- "$INDEXER_LOG"
VORTANEX_PBUTIL_HOOK=$scratch/indexer INDEXER_STATUS=5 run "$ADAPTERS/pbutil" FI
expect_status "the indexer's exit status is passed on" 5

rm -f -- "$INDEXER_LOG"
printf 'VORTANEX_OTHER=x\r\nVORTANEX_PBUTIL_HOOK=%s\r\n' "$scratch/indexer" >"$scratch/adapters.conf"
VORTANEX_ADAPTERS_CONF=$scratch/adapters.conf run "$ADAPTERS/pbutil" FI
expect_status "indexer from adapters.conf (DOS line ends)" 0
expect_same "indexer from adapters.conf: given FI" "$INDEXER_LOG" <(printf 'FI\n')

# Hooks that are refused, and never run.
cp -- "$scratch/indexer" "$scratch/plain"
chmod -x "$scratch/plain"
mkdir -p -- "$scratch/a-directory"
rm -f -- "$INDEXER_LOG"
# name | hook (a table of refusals)
while IFS='|' read -r name hook; do
  hook=${hook//@S@/$scratch}
  VORTANEX_PBUTIL_HOOK=$hook run "$ADAPTERS/pbutil" FI
  expect_status "$name" 1
  expect_absent "$name: nothing ran" "$INDEXER_LOG"
done <<'CASES'
a relative path|indexer
a file that is not executable|@S@/plain
a directory|@S@/a-directory
a missing file|@S@/missing
CASES

finish
