#!/usr/bin/env bash
# tests/adapters/run_signals_test.sh - nothing left behind when a run ends in the middle of a
# conversion: a second SIGTERM, a SIGUSR1 or a SIGQUIT to vortanex while the real scanner packs
# an upload again leaves no partial .vortanex-convert.* beside the upload, nothing in TMPDIR and
# the upload byte for byte as it was; after a SIGKILL of vortanex the orphaned scanner never
# changes the upload (its run is gone), and a next run started at once finishes the batch with
# the upload listed once.
source "$(dirname -- "${BASH_SOURCE[0]}")/testlib.bash"
source "$(dirname -- "${BASH_SOURCE[0]}")/run_lib.bash"
: "${VORTANEX:?VORTANEX must name the vortanex binary}"
skip_without zip unzip arj lsar clamd

data=$scratch/data
mkdir -p -- "$data" "$scratch/tmp"
export TMPDIR=$scratch/tmp
mkdir -p -- "$scratch/db"
printf 'Vortanex.Test.Marker:0:*:%s\n' "$(printf 'VORTANEX-NEVER-IN-A-FILE-%s' "$$" | od -An -tx1 | tr -d ' \n')" >"$scratch/db/vortanex-test.ndb"
export VORTANEX_CLAMAV_DB=$scratch/db/vortanex-test.ndb
printf 'BIG for the signal runs\r\n' >"$data/diz"
# Random bytes pack slowly: the conversion to ARJ takes a few seconds.
head -c 50000000 /dev/urandom >"$data/big.bin"

# Background jobs get the default of SIGINT and SIGQUIT only with job control on.
set -m

# start_run - vortanex over the board in the background ($run_pid), stdin at its end.
start_run() {
  : >"$scratch/keys"
  "$VORTANEX" --drive "C=$board" --pex 'C:\PB\PEX\VORTANEX.PEX' --log "$board/PB/PROBOARD.LOG" \
    --user "Jane Caller" --charset cp437 --tools "$ADAPTERS" --program-timeout 120 \
    <"$scratch/keys" >"$scratch/out" 2>"$scratch/err" &
  run_pid=$!
}

# wait_for_stage - true once the scanner's private directory of the conversion is beside the upload.
wait_for_stage() {
  local i
  for ((i = 0; i < 1200; ++i)); do
    compgen -G "$uploads/.vortanex-convert.*" >/dev/null && return 0
    kill -0 "$run_pid" 2>/dev/null || return 1
    sleep 0.05
  done
  return 1
}

# wait_until COMMAND... - true once the command succeeds (at most 30 s).
wait_until() {
  local i
  for ((i = 0; i < 600; ++i)); do
    "$@" && return 0
    sleep 0.05
  done
  return 1
}
no_stage() { ! compgen -G "$uploads/.vortanex-convert.*" >/dev/null; }
tmp_empty() { [[ -z $(find "$TMPDIR" -mindepth 1 -print -quit) ]]; }

new_signal_board() {
  new_board Scan=1 UseTHDPRO=1 ShowResult=0 ArchiveConversion=2
  make_archive zip "$uploads/BIG.ZIP" "FILE_ID.DIZ=$data/diz" "BIG.BIN=$data/big.bin"
  cp -- "$uploads/BIG.ZIP" "$scratch/BIG.ZIP.before"
  upload_list BIG.ZIP
}

# ----------------------------------------------------------------------------------------------
# 1. The run ends during the conversion by a signal it can act on.

for signals in "TERM TERM" USR1 QUIT; do
  name="SIG${signals// / then SIG} during the conversion"
  new_signal_board
  start_run
  if ! wait_for_stage; then
    fail "$name: the conversion was never seen" "$(head -c 400 "$scratch/err")"
    wait "$run_pid" || true
    continue
  fi
  for signal in $signals; do
    kill "-$signal" "$run_pid"
    sleep 0.05
  done
  status=0
  wait "$run_pid" || status=$?
  want=$(($(kill -l "${signals##* }") + 128))
  expect_status "$name" "$want"
  no_stage && pass "$name: no partial archive beside the upload" ||
    fail "$name: left beside the upload" "$(ls -a "$uploads")"
  expect_same "$name: the upload as it was" "$uploads/BIG.ZIP" "$scratch/BIG.ZIP.before"
  [[ ! -e $uploads/BIG.ARJ ]] && pass "$name: no converted archive" || fail "$name: BIG.ARJ made"
  # The run's private clamd is stopped by its watchdog once the run is gone.
  wait_until tmp_empty && pass "$name: TMPDIR as before" ||
    fail "$name: left in TMPDIR" "$(find "$TMPDIR" -mindepth 1 | head -5)"
  [[ -z $(find "$board/WORK" -mindepth 1 -print -quit) ]] && pass "$name: the work directory as before" ||
    fail "$name: left in the work directory" "$(find "$board/WORK" -mindepth 1 | head -3)"
done

# ----------------------------------------------------------------------------------------------
# 2. SIGKILL during the conversion: the orphaned scanner goes on, but never changes the upload.

new_signal_board
start_run
if wait_for_stage; then
  kill -KILL "$run_pid"
  wait "$run_pid" || true
  wait_until no_stage && pass "SIGKILL: the orphaned scanner removed its partial archive" ||
    fail "SIGKILL: a partial archive stays" "$(ls -a "$uploads")"
  expect_same "SIGKILL: the orphaned scanner left the upload as it was" "$uploads/BIG.ZIP" "$scratch/BIG.ZIP.before"
  [[ ! -e $uploads/BIG.ARJ ]] && pass "SIGKILL: no converted archive from the orphan" || fail "SIGKILL: the orphan converted"
else
  fail "SIGKILL: the conversion was never seen" "$(head -c 400 "$scratch/err")"
fi
# The next run finishes the cut batch: BIG listed once (converted by the recovery's own scan).
start_run
status=0
wait "$run_pid" || status=$?
expect_status "SIGKILL: the next run" 0
entry BIG.ARJ "$data/diz" >"$scratch/expected.bbs"
expect_same "SIGKILL: the next run lists the upload once" "$uploads/FILES.BBS" "$scratch/expected.bbs"

# ----------------------------------------------------------------------------------------------
# 3. SIGKILL, and the next run started at once, while the orphan still packs: the next run stops
#    the orphan before it touches the upload.

new_signal_board
start_run
if wait_for_stage; then
  kill -KILL "$run_pid"
  wait "$run_pid" || true
  start_run
  status=0
  wait "$run_pid" || status=$?
  expect_status "SIGKILL, next run at once" 0
  entry BIG.ARJ "$data/diz" >"$scratch/expected.bbs"
  expect_same "SIGKILL, next run at once: the upload listed once" "$uploads/FILES.BBS" "$scratch/expected.bbs"
  no_stage && pass "SIGKILL, next run at once: no partial archive" || fail "SIGKILL, next run at once: partial archive" "$(ls -a "$uploads")"
  [[ -f $uploads/BIG.ARJ && ! -e $uploads/BIG.ZIP ]] && pass "SIGKILL, next run at once: converted once" ||
    fail "SIGKILL, next run at once: the uploads" "$(ls -a "$uploads")"
else
  fail "SIGKILL, next run at once: the conversion was never seen" "$(head -c 400 "$scratch/err")"
fi

finish
