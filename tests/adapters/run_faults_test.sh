#!/usr/bin/env bash
# tests/adapters/run_faults_test.sh - whole vortanex runs with the real adapters where the host's
# side fails, each fault injected the way it happens: no virus database, a full TMPDIR (a small
# tmpfs, filled), a full WorkDirectory (a small tmpfs), an I/O error on every write in the work
# directory (the test build's fault switch), an upload the programs may not read. Each is named
# as what it is: a scan that could not
# run is "not-scanned" with exit status 3 (the upload still fails closed in the files list), a
# description lost to the host is "typed" with a reason and exit status 1. The files list is
# checked byte for byte.
source "$(dirname -- "${BASH_SOURCE[0]}")/testlib.bash"
source "$(dirname -- "${BASH_SOURCE[0]}")/run_lib.bash"
: "${VORTANEX:?VORTANEX must name the vortanex binary}"
skip_without zip unzip clamd

data=$scratch/data
mkdir -p -- "$data" "$scratch/tmp"
export TMPDIR=$scratch/tmp
mkdir -p -- "$scratch/db"
printf 'Vortanex.Test.Marker:0:*:%s\n' "$(printf 'VORTANEX-NEVER-IN-A-FILE-%s' "$$" | od -An -tx1 | tr -d ' \n')" >"$scratch/db/vortanex-test.ndb"
export VORTANEX_CLAMAV_DB=$scratch/db/vortanex-test.ndb
text() {
  local file=$1
  shift
  printf '%s\r\n' "$@" >"$file"
}
text "$data/games" "GAMES for the fault runs"
text "$data/readme" "Read me."

# expect_report NAME OUTCOME DESCRIPTION REASON_PART - the report's one line, its outcome, its
# description (null or a string) and a reason holding REASON_PART ("" when none is expected).
expect_report() {
  local name=$1 outcome=$2 description=$3 reason=$4 line
  line=$(cat -- "$scratch/report")
  if [[ $(wc -l <"$scratch/report") == 1 && $line == *"\"outcome\":\"$outcome\""* &&
    $line == *"\"description\":$description"* ]] &&
    { [[ -z $reason && $line != *'"reason"'* ]] || [[ -n $reason && $line == *"\"reason\":\""*"$reason"* ]]; }; then
    pass "$name: the report says $outcome"
  else
    fail "$name: the report" "$line"
  fi
}

expect_stderr_has() {
  if grep -qF -- "$2" "$scratch/err"; then
    pass "$1: stderr names it"
  else
    fail "$1: stderr lacks '$2'" "$(head -c 600 "$scratch/err")"
  fi
}

failed_entry() {
  printf '%s >> Failed Virus/Integrity Scan!\r\nUploaded by: Jane Caller\r\n' "$1"
}

# mount_small_tmpfs DIR - a 256 KiB tmpfs on DIR, filled up to the last block; false when
# tmpfs cannot be mounted here (not root, no mount namespace).
mounted=()
mount_small_tmpfs() {
  mkdir -p -- "$1"
  mount -t tmpfs -o size=256k tmpfs "$1" 2>/dev/null || return 1
  mounted+=("$1")
  head -c 1048576 /dev/zero >"$1/.fill" 2>/dev/null || true
  # The last partial block too.
  while printf x >>"$1/.fill" 2>/dev/null; do :; done
  return 0
}
unmount_all() {
  local dir
  for dir in "${mounted[@]}"; do umount -l -- "$dir" 2>/dev/null || true; done
  mounted=()
}
# The main shell's exit alone: a child forked for a background command takes the EXIT trap
# along until it execs, and a signal in that moment would run the removal there.
trap '[[ $BASHPID != "$$" ]] || { unmount_all; rm -rf -- "$scratch"; }' EXIT

# ----------------------------------------------------------------------------------------------
# 1. No virus database: the scanner cannot run. Not a virus: not-scanned, exit 3, the upload
#    failed closed in the files list as the plug-in writes it.

new_board Scan=1 UseTHDPRO=1 ShowResult=0
make_archive zip "$uploads/GAMES.ZIP" "FILE_ID.DIZ=$data/games" "README.TXT=$data/readme"
upload_list GAMES.ZIP
VORTANEX_CLAMAV_DB=$scratch/no-such-db run_board $'\r\r'
expect_status "no virus database" 3
failed_entry GAMES.ZIP >"$scratch/expected.bbs"
expect_same "no virus database: the upload failed closed in the files list" "$uploads/FILES.BBS" "$scratch/expected.bbs"
expect_report "no virus database" not-scanned null "could not run"
expect_stderr_has "no virus database" "GAMES.ZIP was not listed (not-scanned)"
[[ -f $uploads/GAMES.ZIP ]] && pass "no virus database: the upload is kept" || fail "no virus database: the upload is gone"

# ----------------------------------------------------------------------------------------------
# 2. A full TMPDIR: clamd cannot start (its configuration, socket and log go there).

if mount_small_tmpfs "$scratch/fulltmp"; then
  new_board Scan=1 UseTHDPRO=1 ShowResult=0
  make_archive zip "$uploads/GAMES.ZIP" "FILE_ID.DIZ=$data/games" "README.TXT=$data/readme"
  upload_list GAMES.ZIP
  TMPDIR=$scratch/fulltmp run_board $'\r\r'
  expect_status "a full TMPDIR" 3
  failed_entry GAMES.ZIP >"$scratch/expected.bbs"
  expect_same "a full TMPDIR: the upload failed closed in the files list" "$uploads/FILES.BBS" "$scratch/expected.bbs"
  expect_report "a full TMPDIR" not-scanned null "could not run"
  expect_stderr_has "a full TMPDIR" "GAMES.ZIP was not listed (not-scanned)"
  left=$(find "$scratch/fulltmp" -mindepth 1 ! -name .fill -print | head -3)
  [[ -z $left ]] && pass "a full TMPDIR: nothing left in it" || fail "a full TMPDIR: left behind" "$left"
  unmount_all

  # ------------------------------------------------------------------------------------------
  # 3. A full WorkDirectory: FILE_ID.DIZ cannot be extracted. Not silently typed: the report
  #    says why, exit 1; the typed (empty, the input ends) description is listed.
  new_board
  mount_small_tmpfs "$board/WORK"
  make_archive zip "$uploads/GAMES.ZIP" "FILE_ID.DIZ=$data/games" "README.TXT=$data/readme"
  upload_list GAMES.ZIP
  run_board ""
  expect_status "a full WorkDirectory" 1
  printf 'GAMES.ZIP \r\n+Uploaded by: Jane Caller\r\n' >"$scratch/expected.bbs"
  expect_same "a full WorkDirectory: the entry as typed" "$uploads/FILES.BBS" "$scratch/expected.bbs"
  expect_report "a full WorkDirectory" listed '"typed"' "exit status 5"
  expect_stderr_has "a full WorkDirectory" "GAMES.ZIP was listed, but not with its own description (typed)"
  unmount_all
else
  printf 'SKIP: a tmpfs cannot be mounted here (the full TMPDIR and WorkDirectory runs)\n'
fi

# ----------------------------------------------------------------------------------------------
# 4. An I/O error on every write in the work directory (the fault switch of the test build).

new_board
make_archive zip "$uploads/GAMES.ZIP" "FILE_ID.DIZ=$data/games" "README.TXT=$data/readme"
upload_list GAMES.ZIP
VORTANEX_FAULTS_FOR_TEST=describe-write=EIO run_board ""
expect_status "EIO in the WorkDirectory" 1
printf 'GAMES.ZIP \r\n+Uploaded by: Jane Caller\r\n' >"$scratch/expected.bbs"
expect_same "EIO in the WorkDirectory: the entry as typed" "$uploads/FILES.BBS" "$scratch/expected.bbs"
expect_report "EIO in the WorkDirectory" listed '"typed"' "exit status 5"
expect_stderr_has "EIO in the WorkDirectory" "GAMES.ZIP was listed, but not with its own description (typed)"

# ----------------------------------------------------------------------------------------------
# 5. An upload the host's programs may not read (mode 000; the run in a user namespace, where
#    root's files are not root's to override): the scanner cannot scan it (not-scanned, exit 3),
#    the extractor cannot open it (a typed description with its reason, exit 1).

if unshare -U --map-user=1000 --map-group=1000 true 2>/dev/null; then
  as_non_root() { unshare -U --map-user=1000 --map-group=1000 "$@"; }
  new_board Scan=1 UseTHDPRO=1 ShowResult=0
  make_archive zip "$uploads/GAMES.ZIP" "FILE_ID.DIZ=$data/games" "README.TXT=$data/readme"
  upload_list GAMES.ZIP
  chmod 000 "$uploads/GAMES.ZIP"
  printf '%s' $'\r\r' >"$scratch/keys"
  run as_non_root "$VORTANEX" --drive "C=$board" --pex 'C:\PB\PEX\VORTANEX.PEX' --log "$board/PB/PROBOARD.LOG" \
    --user "Jane Caller" --charset cp437 --tools "$ADAPTERS" --report "$scratch/report" <"$scratch/keys"
  expect_status "an unreadable upload, scanned" 3
  failed_entry GAMES.ZIP >"$scratch/expected.bbs"
  expect_same "an unreadable upload, scanned: failed closed in the files list" "$uploads/FILES.BBS" "$scratch/expected.bbs"
  expect_report "an unreadable upload, scanned" not-scanned null "could not run"

  new_board
  make_archive zip "$uploads/GAMES.ZIP" "FILE_ID.DIZ=$data/games" "README.TXT=$data/readme"
  upload_list GAMES.ZIP
  chmod 000 "$uploads/GAMES.ZIP"
  : >"$scratch/keys"
  run as_non_root "$VORTANEX" --drive "C=$board" --pex 'C:\PB\PEX\VORTANEX.PEX' --log "$board/PB/PROBOARD.LOG" \
    --user "Jane Caller" --charset cp437 --tools "$ADAPTERS" --report "$scratch/report" <"$scratch/keys"
  expect_status "an unreadable upload, described" 1
  printf 'GAMES.ZIP \r\n+Uploaded by: Jane Caller\r\n' >"$scratch/expected.bbs"
  expect_same "an unreadable upload, described: the entry as typed" "$uploads/FILES.BBS" "$scratch/expected.bbs"
  expect_report "an unreadable upload, described" listed '"typed"' "exit status 5"
  chmod 644 "$uploads/GAMES.ZIP"
else
  printf 'SKIP: no user namespace here (the unreadable upload runs)\n'
fi

# ----------------------------------------------------------------------------------------------
# 6. The same board without a fault: listed from FILE_ID.DIZ, no reason, exit 0 (the checks
#    above can fail).

new_board
make_archive zip "$uploads/GAMES.ZIP" "FILE_ID.DIZ=$data/games" "README.TXT=$data/readme"
upload_list GAMES.ZIP
run_board ""
expect_status "no fault" 0
entry GAMES.ZIP "$data/games" >"$scratch/expected.bbs"
expect_same "no fault: imported" "$uploads/FILES.BBS" "$scratch/expected.bbs"
expect_report "no fault" listed '"FILE_ID.DIZ"' ""

finish
