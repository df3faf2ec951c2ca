#!/usr/bin/env bash
# tests/adapters/run_scan_build_test.sh - the build the README's first command makes
# (scripts/example.sh: the vortanex and vortanex_adapters targets, no tests) scans: a whole run
# with Scan 1 through that build lists a clean ZIP made by Info-ZIP with its description and
# fails an infected one; and a conversion to ZIP keeps the description the original gives (the
# FILE_ID.DIZ at the archive's root, not the one in SUB/, in whatever order the new ZIP holds
# them).
source "$(dirname -- "${BASH_SOURCE[0]}")/testlib.bash"
source "$(dirname -- "${BASH_SOURCE[0]}")/run_lib.bash"
: "${SOURCE_DIR:?SOURCE_DIR must name the source tree}"
skip_without cmake ninja zip unzip lsar unar lhasa
# The scanner starts a clamd of its own (Debian's clamav-daemon, in /usr/sbin).
if ! command -v clamd >/dev/null 2>&1 && [[ ! -x /usr/sbin/clamd ]]; then
  printf 'SKIP: clamd (clamav-daemon) is not installed\n'
  exit 77
fi

data=$scratch/data
mkdir -p -- "$data" "$scratch/tmp"

# The example's build, in a tree of its own.
build=$scratch/build
run env VORTANEX_EXAMPLE_BUILD="$build" VORTANEX_EXAMPLE_JOBS=4 bash "$SOURCE_DIR/scripts/example.sh" --build-only
expect_status "the example's build" 0
if [[ ! -x $build/vortanex ]]; then
  fail "the example's build made no vortanex" "$(tail -c 600 "$scratch/out")"
  finish
fi
expect_present "the example's build made the scanner's compiled part" "$build/adapters/lib/vortanex-scan"
VORTANEX=$build/vortanex
ADAPTERS=$build/adapters

export TMPDIR=$scratch/tmp
# A harmless marker and a ClamAV database that knows it (the system's may be missing).
marker="VORTANEX-HARMLESS-TEST-MARKER-$$-9E8D7C6B"
mkdir -p -- "$scratch/db"
printf 'Vortanex.Test.Marker:0:*:%s\n' "$(printf '%s' "$marker" | od -An -tx1 | tr -d ' \n')" >"$scratch/db/vortanex-test.ndb"
export VORTANEX_CLAMAV_DB=$scratch/db/vortanex-test.ndb

text "$data/diz" "GAME 3.1 $(printf '\xFE') a clean upload" "listed after its scan"
text "$data/infected" "This member carries the marker $marker"
text "$data/root" "NEST 1.0: the archive's own FILE_ID.DIZ"
text "$data/nested" "A FILE_ID.DIZ in SUB/: never the description"
head -c 20000 /dev/urandom >"$data/game.exe"

# ----------------------------------------------------------------------------------------------
# Scan 1 over real ZIPs made by Info-ZIP.

new_board Scan=1 UseTHDPRO=1
stage "$scratch/game" "FILE_ID.DIZ=$data/diz" "GAME.EXE=$data/game.exe"
(cd -- "$scratch/game" && zip -q -9 "$uploads/GAME.ZIP" FILE_ID.DIZ GAME.EXE)
stage "$scratch/sick" "FILE_ID.DIZ=$data/diz" "VIRUS.COM=$data/infected"
(cd -- "$scratch/sick" && zip -q -9 "$uploads/SICK.ZIP" FILE_ID.DIZ VIRUS.COM)
upload_list GAME.ZIP SICK.ZIP
run_board $'\r\r'
expect_status "Scan 1 with the example's build: one upload failed" 1
{
  printf 'SICK.ZIP >> Failed Virus/Integrity Scan!\r\nUploaded by: Jane Caller\r\n'
  entry GAME.ZIP "$data/diz"
} >"$scratch/expected.bbs"
expect_same "Scan 1 with the example's build: GAME.ZIP listed with its description, SICK.ZIP failed" \
  "$uploads/FILES.BBS" "$scratch/expected.bbs"
expect_grep "Scan 1 with the example's build: the pass is logged" "$board/PB/PROBOARD.LOG" \
  "$(printf '\xFE') GAME\.ZIP Passed Virus/Integrity Check !"

# ----------------------------------------------------------------------------------------------
# A conversion to ZIP does not change which FILE_ID.DIZ is the description: in the LZH and the
# RAR the nested one comes first, the root one wins, before the conversion and after it.

for scan in 0 1; do
  new_board Scan=$scan UseTHDPRO=1 ArchiveConversion=1
  make_archive lzh1 "$uploads/NESTL.LZH" "SUB/FILE_ID.DIZ=$data/nested" "FILE_ID.DIZ=$data/root" "GAME.EXE=$data/game.exe"
  make_archive rar5 "$uploads/NESTR.RAR" "SUB/FILE_ID.DIZ=$data/nested" "FILE_ID.DIZ=$data/root" "GAME.EXE=$data/game.exe"
  upload_list NESTL.LZH NESTR.RAR
  if ((scan == 1)); then
    run_board $'\r\r'
    names=(NESTL.ZIP NESTR.ZIP)
  else
    run_board $'\r'
    names=(NESTL.LZH NESTR.RAR)
  fi
  expect_status "Scan $scan, ArchiveConversion 1" 0
  expect_tree "Scan $scan, ArchiveConversion 1: the uploads" "$uploads" FILES.BBS "${names[@]}"
  {
    entry "${names[0]}" "$data/root"
    entry "${names[1]}" "$data/root"
  } >"$scratch/expected.bbs"
  expect_same "Scan $scan, ArchiveConversion 1: the root FILE_ID.DIZ is the description" \
    "$uploads/FILES.BBS" "$scratch/expected.bbs"
done
# A conversion to ARJ: Info-ZIP's ZIP holds SUB/FILE_ID.DIZ first, the ARJ arj a makes of it
# the other way round; either way the root FILE_ID.DIZ is the description.
for scan in 0 1; do
  new_board Scan=$scan UseTHDPRO=1 ArchiveConversion=2
  make_archive gzip "$uploads/NESTZ.ZIP" "SUB/FILE_ID.DIZ=$data/nested" "FILE_ID.DIZ=$data/root" "GAME.EXE=$data/game.exe"
  upload_list NESTZ.ZIP
  if ((scan == 1)); then
    run_board $'\r\r'
    name=NESTZ.ARJ
  else
    run_board $'\r'
    name=NESTZ.ZIP
  fi
  expect_status "Scan $scan, ArchiveConversion 2" 0
  expect_tree "Scan $scan, ArchiveConversion 2: the upload" "$uploads" FILES.BBS "$name"
  entry "$name" "$data/root" >"$scratch/expected.bbs"
  expect_same "Scan $scan, ArchiveConversion 2: the root FILE_ID.DIZ is the description" \
    "$uploads/FILES.BBS" "$scratch/expected.bbs"
done
expect_tree "no private directory is left behind" "$scratch/tmp"

finish
