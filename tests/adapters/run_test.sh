#!/usr/bin/env bash
# tests/adapters/run_test.sh - whole vortanex runs over a temporary board with real archives and
# the real adapters on drive T: a describing run (every format, the description files land in the
# files list) and scanning runs (THD ProScan and SKULLCHECK forms: a clean ARJ converted to ZIP and
# described under its new name, an infected and a damaged upload failed and entered as such).
source "$(dirname -- "${BASH_SOURCE[0]}")/testlib.bash"
source "$(dirname -- "${BASH_SOURCE[0]}")/run_lib.bash"
: "${VORTANEX:?VORTANEX must name the vortanex binary}"
skip_without zip unzip arj lsar unar lhasa clamscan

data=$scratch/data
mkdir -p -- "$data" "$scratch/tmp"
export TMPDIR=$scratch/tmp

marker="VORTANEX-HARMLESS-TEST-MARKER-$$-5A6B7C8D"
mkdir -p -- "$scratch/db"
printf 'Vortanex.Test.Marker:0:*:%s\n' "$(printf '%s' "$marker" | od -An -tx1 | tr -d ' \n')" >"$scratch/db/vortanex-test.ndb"
# vortanex hands its environment on to the programs it starts.
export VORTANEX_CLAMAV_DB=$scratch/db/vortanex-test.ndb

text "$data/games" "MEGA GAMES 1995 $(printf '\xFE') twelve games" "for DOS, VGA and SoundBlaster $(printf '\xB3')"
text "$data/tools-sdi" "Handy DOS tools (from DESC.SDI)"
text "$data/demo-diz" "DEMO from FILE_ID.DIZ"
text "$data/demo-sdi" "DEMO from DESC.SDI: never imported"
text "$data/music" "MUSIC 4 (a RAR 4 archive)"
text "$data/new" "NEW 5 (a RAR 5 archive)"
text "$data/climb" "CLIMB: ../FILE_ID.DIZ lands flat"
text "$data/damaged" "DAMAGE-ME: a FILE_ID.DIZ that fails its CRC"
text "$data/readme" "Read me."
text "$data/game" "GAME 2.0 $(printf '\xFE') converted from ARJ"
text "$data/plain" "PLAIN is a clean ZIP"
text "$data/infected" "This member carries the marker $marker"
printf 'evil\n' >"$data/evil"

# ----------------------------------------------------------------------------------------------
# A describing run over every format.

new_board
make_archive zip "$uploads/GAMES.ZIP" "file_id.diz=$data/games" "GAMES.EXE=$data/readme"
make_archive arj "$uploads/TOOLS.ARJ" "DOCS/DESC.SDI=$data/tools-sdi" "TOOLS.EXE=$data/readme"
make_archive lzh1 "$uploads/DEMO.LZH" "DESC.SDI=$data/demo-sdi" "FILE_ID.DIZ=$data/demo-diz"
make_archive rar4 "$uploads/MUSIC.RAR" "FILE_ID.DIZ=$data/music" "SONG.MOD=$data/readme"
make_archive rar5 "$uploads/NEW.RAR" "FILE_ID.DIZ=$data/new"
make_archive zip "$uploads/BROKEN.ZIP" "FILE_ID.DIZ=$data/damaged"
damage "$uploads/BROKEN.ZIP" DAMAGE-ME
make_archive zip "$uploads/CLIMB.ZIP" "../../EVIL=$data/evil" "../FILE_ID.DIZ=$data/climb"
upload_list GAMES.ZIP TOOLS.ARJ DEMO.LZH MUSIC.RAR NEW.RAR BROKEN.ZIP CLIMB.ZIP
# BROKEN.ZIP gives no description: the caller types one line and an empty line; then Enter.
run_board $'Typed for BROKEN\r\r\r'
expect_status "describing run" 0
{
  entry GAMES.ZIP "$data/games"
  entry TOOLS.ARJ "$data/tools-sdi"
  entry DEMO.LZH "$data/demo-diz"
  entry MUSIC.RAR "$data/music"
  entry NEW.RAR "$data/new"
  printf 'BROKEN.ZIP Typed for BROKEN\r\n+Uploaded by: Jane Caller\r\n'
  entry CLIMB.ZIP "$data/climb"
} >"$scratch/expected.bbs"
expect_same "describing run: the files list holds each upload's description" "$uploads/FILES.BBS" "$scratch/expected.bbs"
expect_grep "describing run: ZIP through pkunzip" "$scratch/trace" 'HostRunMenuFunction.*T:\\\\PKUNZIP\.EXE C:\\\\FILES\\\\UPLOADS\\\\GAMES\.ZIP'
expect_grep "describing run: the log names the imports" "$board/PB/PROBOARD.LOG" 'Importing DESC\.SDI for TOOLS\.ARJ'
expect_tree "describing run: the work directory is empty again" "$board/WORK"
expect_tree "describing run: nothing written outside the work directory" "$board" FILES/ FILES/UPLOADS/ \
  FILES/UPLOADS/FILES.BBS FILES/UPLOADS/GAMES.ZIP FILES/UPLOADS/TOOLS.ARJ FILES/UPLOADS/DEMO.LZH \
  FILES/UPLOADS/MUSIC.RAR FILES/UPLOADS/NEW.RAR FILES/UPLOADS/BROKEN.ZIP FILES/UPLOADS/CLIMB.ZIP \
  PB/ PB/PEX/ PB/PEX/VORTANEX.INI PB/PROBOARD.LOG WORK/

# ----------------------------------------------------------------------------------------------
# Scanning runs, once as THD ProScan and once as SKULLCHECK, converting to ZIP.

for scanner in UseTHDPRO UseSKULLCHK; do
  new_board Scan=1 "$scanner=1" ArchiveConversion=1
  make_archive arj "$uploads/GAME.ARJ" "FILE_ID.DIZ=$data/game" "GAME.EXE=$data/readme"
  make_archive zip "$uploads/SICK.ZIP" "FILE_ID.DIZ=$data/games" "VIRUS.COM=$data/infected"
  make_archive arj "$uploads/BROKEN.ARJ" "FILE_ID.DIZ=$data/damaged"
  damage "$uploads/BROKEN.ARJ" DAMAGE-ME
  make_archive zip "$uploads/PLAIN.ZIP" "FILE_ID.DIZ=$data/plain"
  cp -- "$uploads/PLAIN.ZIP" "$scratch/plain.zip"
  upload_list GAME.ARJ SICK.ZIP BROKEN.ARJ PLAIN.ZIP
  game_size=$(stat -c %s -- "$uploads/GAME.ARJ")
  # Enter after the scan results and at the end; no description is typed.
  run_board $'\r\r'
  expect_status "$scanner run: two uploads failed the scan" 1
  {
    printf '{"name":"GAME.ARJ","path":"%s","size":%s,"outcome":"listed","description":"FILE_ID.DIZ","listed_as":"GAME.ZIP"}\n' \
      "$uploads/GAME.ARJ" "$game_size"
  } >"$scratch/expected.report"
  head -1 "$scratch/report" >"$scratch/report.first"
  expect_same "$scanner run: the report follows GAME.ARJ to GAME.ZIP" "$scratch/report.first" "$scratch/expected.report"
  expect_grep "$scanner run: the report names the failed scans" "$scratch/report" '"name":"SICK.ZIP",.*"outcome":"failed-scan"'
  {
    printf 'SICK.ZIP >> Failed Virus/Integrity Scan!\r\nUploaded by: Jane Caller\r\n'
    printf 'BROKEN.ARJ >> Failed Virus/Integrity Scan!\r\nUploaded by: Jane Caller\r\n'
    entry GAME.ZIP "$data/game"
    entry PLAIN.ZIP "$data/plain"
  } >"$scratch/expected.bbs"
  expect_same "$scanner run: failures entered, GAME described under its new name" "$uploads/FILES.BBS" "$scratch/expected.bbs"
  expect_tree "$scanner run: GAME.ARJ became GAME.ZIP, the failed files stay" "$uploads" FILES.BBS GAME.ZIP \
    SICK.ZIP BROKEN.ARJ PLAIN.ZIP
  run unzip -tqq "$uploads/GAME.ZIP"
  expect_status "$scanner run: the new GAME.ZIP tests good" 0
  expect_same "$scanner run: PLAIN.ZIP, already a ZIP, is untouched" "$uploads/PLAIN.ZIP" "$scratch/plain.zip"
  expect_grep "$scanner run: the conversion is logged" "$board/PB/PROBOARD.LOG" "Converting upload 'GAME\.ARJ' to ZIP !"
  expect_grep "$scanner run: the failure is logged" "$board/PB/PROBOARD.LOG" "$(printf '\xFE') SICK\.ZIP Failed Virus/Integrity Check !"
  expect_grep "$scanner run: the import is logged under the new name" "$board/PB/PROBOARD.LOG" 'Importing FILE_ID\.DIZ for GAME\.ZIP'
  expect_tree "$scanner run: no private directory is left behind" "$scratch/tmp"
done

# With jlha installed, a conversion to LHA: GAME.ARJ becomes GAME.LZH and the lha adapter
# describes it under that name.
if command -v jlha >/dev/null 2>&1; then
  new_board Scan=1 UseSKULLCHK=1 ArchiveConversion=4 ShowResult=0
  make_archive arj "$uploads/GAME.ARJ" "FILE_ID.DIZ=$data/game" "GAME.EXE=$data/readme"
  upload_list GAME.ARJ
  run_board $'\r'
  expect_status "conversion to LHA" 0
  entry GAME.LZH "$data/game" >"$scratch/expected.bbs"
  expect_same "conversion to LHA: described under GAME.LZH" "$uploads/FILES.BBS" "$scratch/expected.bbs"
  expect_tree "conversion to LHA: only GAME.LZH is left" "$uploads" FILES.BBS GAME.LZH
  expect_grep "conversion to LHA: the LZH went through the lha adapter" "$scratch/trace" \
    'HostRunMenuFunction.*T:\\\\LHA\.EXE E C:\\\\FILES\\\\UPLOADS\\\\GAME\.LZH'
else
  printf 'NOTE: jlha (jlha-utils) is not installed; the run converting to LHA is not made\n'
fi

finish
