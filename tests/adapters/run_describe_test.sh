#!/usr/bin/env bash
# tests/adapters/run_describe_test.sh - whole vortanex runs over uploads whose archives hold more
# than one member of a description file's name: each entry carries the first member's text only,
# never two descriptions joined, and the work directory is empty again after the run.
source "$(dirname -- "${BASH_SOURCE[0]}")/testlib.bash"
source "$(dirname -- "${BASH_SOURCE[0]}")/run_lib.bash"
: "${VORTANEX:?VORTANEX must name the vortanex binary}"
skip_without zip unzip arj

data=$scratch/data
mkdir -p -- "$data"
text "$data/first" "FIRST of the same name $(printf '\xFE')" "its second line"
text "$data/second" "SECOND of the same name: never imported"
text "$data/first-sdi" "FIRST DESC.SDI"
text "$data/second-sdi" "SECOND DESC.SDI: never imported"
text "$data/readme" "Read me."

new_board
# name | writer | members (NAME=SOURCE, blank-separated)
while IFS='|' read -r name writer members; do
  read -r -a pairs <<<"$members"
  pairs=("${pairs[@]//@/$data/}")
  make_archive "$writer" "$uploads/$name" "${pairs[@]}"
done <<'CASES'
TWICE.ZIP|gzip|FILE_ID.DIZ=@first FILE_ID.DIZ=@second README.TXT=@readme
TWICE.ARJ|garj|FILE_ID.DIZ=@first file_id.diz=@second
TWICE.RAR|rar5|FILE_ID.DIZ=@first A/FILE_ID.DIZ=@second FILE_ID.DIZ=@second
OLD.RAR|rar4|FILE_ID.DIZ=@first FILE_ID.DIZ=@second
TWICE.LZH|lzh1|FILE_ID.DIZ=@first FILE_ID.DIZ=@second
SDI.ZIP|gzip|DESC.SDI=@first-sdi desc.sdi=@second-sdi DESC.SDI=@second-sdi
CASES
upload_list TWICE.ZIP TWICE.ARJ TWICE.RAR OLD.RAR TWICE.LZH SDI.ZIP
run_board $'\r'
expect_status "uploads with members of one name" 0
{
  entry TWICE.ZIP "$data/first"
  entry TWICE.ARJ "$data/first"
  entry TWICE.RAR "$data/first"
  entry OLD.RAR "$data/first"
  entry TWICE.LZH "$data/first"
  entry SDI.ZIP "$data/first-sdi"
} >"$scratch/expected.bbs"
expect_same "uploads with members of one name: each entry holds the first member's text only" \
  "$uploads/FILES.BBS" "$scratch/expected.bbs"
expect_tree "uploads with members of one name: the work directory is empty again" "$board/WORK"

finish
