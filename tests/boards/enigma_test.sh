#!/usr/bin/env bash
# tests/boards/enigma_test.sh - the ENiGMA½ recipe's module (docs/recipes/enigma/vortanex_upload.js)
# under node against a model of ENiGMA½'s upload event (enigma_board.js), over real archives, the
# real adapters and ClamAV with the test's own signature.
source "$(dirname -- "${BASH_SOURCE[0]}")/../adapters/testlib.bash"
source "$(dirname -- "${BASH_SOURCE[0]}")/../adapters/run_lib.bash"
skip_without node
source "$(dirname -- "${BASH_SOURCE[0]}")/boards_lib.bash"

recipe_board
here=$(cd -- "$(dirname -- "${BASH_SOURCE[0]}")" && pwd)
cat >"$scratch/setup.json" <<JSON
{"module": "$SOURCE_DIR/docs/recipes/enigma/vortanex_upload.js",
 "recipe": "$SOURCE_DIR/docs/recipes/enigma.md",
 "standin": "$here/enigma_standin/core",
 "vortanex": "$VORTANEX", "board": "$board", "archives": "$archives", "scratch": "$scratch"}
JSON
status=0
(cd -- "$scratch" && node "$here/enigma_board.js" "$scratch/setup.json") || status=$?
exit "$status"
