#!/usr/bin/env bash
# tests/adapters/describe_test.sh - the pkunzip, arj, rar and lha adapters on real archives:
# the description files come out flat, case-blind, and nothing else is ever written.
#
# Every case runs in a sandbox: the archive in up/, the target w/a/b/target/ (holding KEEP.TXT),
# the adapter started inside the target. Afterwards the whole sandbox must hold exactly what it
# held before plus the expected description files, byte for byte.
source "$(dirname -- "${BASH_SOURCE[0]}")/testlib.bash"
source "$(dirname -- "${BASH_SOURCE[0]}")/describe_lib.bash"
skip_without zip unzip arj lsar unar

data=$scratch/data
mkdir -p -- "$data"
# Description texts carry code page 437 bytes and CR LF line ends: they must arrive unchanged.
text "$data/diz1" "Lower-case FILE_ID.DIZ $(printf '\xFE') line 1" "line 2 $(printf '\xB3\xC4\xDA')"
text "$data/diz2" "Upper-case FILE_ID.DIZ beside DESC.SDI"
text "$data/diz3" "FILE_ID.DIZ stored as ../FILE_ID.DIZ"
text "$data/first" "The first FILE_ID.DIZ in the archive"
text "$data/second" "The second FILE_ID.DIZ in the archive"
text "$data/sdi1" "Only a DESC.SDI in here"
text "$data/sdi2" "DESC.SDI beside FILE_ID.DIZ"
text "$data/damaged" "DAMAGE-ME: this FILE_ID.DIZ no longer matches its CRC"
text "$data/other" "Just another member"
printf 'evil\n' >"$data/evil"

# describe_case FORMAT WRITER CASE STATUS EXPECTED... -- MEMBERS...
describe_case() {
  local format=$1 writer=$2 label=$3 name="$1 $3" want_status=$4
  shift 4
  local -a expected=()
  while (($# > 0)) && [[ $1 != -- ]]; do
    expected+=("$1")
    shift
  done
  shift
  new_sandbox "$format-$label"
  local archive
  archive=$sandbox/up/CASE.$(extension_of "$format")
  make_archive "$writer" "$archive" "$@"
  before=$(tree_of "$sandbox")
  extract "$format" "$archive" "$target"
  check_outcome "$name" "$want_status" "${expected[@]}"
}

# The ARJ writer drops "../" from member names, so climbing ARJ members come from the generator.
climbing_writer() {
  case $1 in
    arj) printf garj ;;
    *) printf '%s' "$1" ;;
  esac
}

for format in zip arj lzh0 lzh1 rar4 rar5; do
  # FILE_ID.DIZ stored in lower case, beside another member.
  describe_case "$format" "$format" lower-case-diz 0 "FILE_ID.DIZ=$data/diz1" -- \
    "file_id.diz=$data/diz1" "README.TXT=$data/other"
  # Only a DESC.SDI, in a subdirectory and in lower case.
  describe_case "$format" "$format" only-desc-sdi 0 "DESC.SDI=$data/sdi1" -- \
    "DOCS/desc.sdi=$data/sdi1" "PROGRAM.EXE=$data/other"
  # Both description files.
  describe_case "$format" "$format" both 0 "FILE_ID.DIZ=$data/diz2" "DESC.SDI=$data/sdi2" -- \
    "FILE_ID.DIZ=$data/diz2" "DESC.SDI=$data/sdi2"
  # Two members named FILE_ID.DIZ: the first in the archive wins.
  describe_case "$format" "$format" first-wins 0 "FILE_ID.DIZ=$data/first" -- \
    "A/FILE_ID.DIZ=$data/first" "B/file_id.diz=$data/second"
  # Directory names that are wildcard patterns or look like switches: each member is its own
  # (A-B/C/FILE_ID.DIZ, which the pattern [A]*/FILE_ID.DIZ would match, is one level deeper).
  describe_case "$format" "$format" pattern-names 0 "FILE_ID.DIZ=$data/first" "DESC.SDI=$data/sdi1" -- \
    "[A]*/FILE_ID.DIZ=$data/first" "A-B/C/FILE_ID.DIZ=$data/second" "-x/DESC.SDI=$data/sdi1" "-x-/DESC.SDI=$data/sdi2"
  # Names that only contain the description file names are no description files.
  describe_case "$format" "$format" no-description 0 -- \
    "README.TXT=$data/other" "XFILE_ID.DIZ=$data/diz1" "FILE_ID.DIZ.BAK=$data/diz1" "DESC.SDI/README=$data/other"
  # Members that climb out of the target: EVIL is written nowhere, ../FILE_ID.DIZ lands flat.
  describe_case "$format" "$(climbing_writer "$format")" climbing 0 "FILE_ID.DIZ=$data/diz3" -- \
    "../../EVIL=$data/evil" "../FILE_ID.DIZ=$data/diz3"

  # A damaged member: FILE_ID.DIZ fails its CRC and is not written; the whole DESC.SDI still is.
  new_sandbox "$format-damaged"
  archive=$sandbox/up/DAMAGED.$(extension_of "$format")
  make_archive "$format" "$archive" "FILE_ID.DIZ=$data/damaged" "DESC.SDI=$data/sdi2"
  damage "$archive" DAMAGE-ME
  before=$(tree_of "$sandbox")
  extract "$format" "$archive" "$target"
  check_outcome "$format damaged member" 1 "DESC.SDI=$data/sdi2"

  # A truncated archive that ends inside FILE_ID.DIZ: a failure, and no partial FILE_ID.DIZ.
  new_sandbox "$format-truncated"
  archive=$sandbox/up/CUT.$(extension_of "$format")
  make_archive "$format" "$archive" "FILE_ID.DIZ=$data/damaged" "DESC.SDI=$data/sdi2"
  offset=$(grep -obUa -- DAMAGE-ME "$archive" | head -1 | cut -d: -f1)
  truncate -s "$((offset + 12))" -- "$archive"
  before=$(tree_of "$sandbox")
  extract "$format" "$archive" "$target"
  check_outcome "$format truncated archive" 1
done

# ----------------------------------------------------------------------------------------------
# Uploads side by side whose names look like volumes of one archive (GAME1, GAME2): each one is
# read alone.

for format in zip arj lzh1 rar4 rar5; do
  new_sandbox "$format-neighbours"
  extension=$(extension_of "$format")
  make_archive "$format" "$sandbox/up/GAME1.$extension" "FILE_ID.DIZ=$data/first" "GAME1.EXE=$data/other"
  make_archive "$format" "$sandbox/up/GAME2.$extension" "FILE_ID.DIZ=$data/second" "GAME2.EXE=$data/other"
  make_archive "$format" "$sandbox/up/GAME.R00" "FILE_ID.DIZ=$data/diz1"
  before=$(tree_of "$sandbox")
  extract "$format" "$sandbox/up/GAME1.$extension" "$target"
  check_outcome "$format GAME1 beside GAME2" 0 "FILE_ID.DIZ=$data/first"
  rm -f -- "$target/FILE_ID.DIZ"
  extract "$format" "$sandbox/up/GAME2.$extension" "$target"
  check_outcome "$format GAME2 beside GAME1" 0 "FILE_ID.DIZ=$data/second"
done

# ----------------------------------------------------------------------------------------------
# The target directory: a link or a directory standing under a description file's name.

for format in zip rar4; do
  new_sandbox "$format-link-in-target"
  archive=$sandbox/up/LINK.$(extension_of "$format")
  make_archive "$format" "$archive" "FILE_ID.DIZ=$data/diz2"
  printf 'outside\n' >"$sandbox/outside.txt"
  ln -s -- ../../../../outside.txt "$target/FILE_ID.DIZ"
  extract "$format" "$archive" "$target"
  expect_status "$format link in target" 0
  expect_same "$format link in target: the file outside is untouched" "$sandbox/outside.txt" <(printf 'outside\n')
  expect_same "$format link in target: the link is replaced by the file" "$target/FILE_ID.DIZ" "$data/diz2"

  new_sandbox "$format-directory-in-target"
  archive=$sandbox/up/DIR.$(extension_of "$format")
  make_archive "$format" "$archive" "FILE_ID.DIZ=$data/diz2" "DESC.SDI=$data/sdi2"
  mkdir -- "$target/FILE_ID.DIZ"
  printf 'inner\n' >"$target/FILE_ID.DIZ/INNER.TXT"
  before=$(tree_of "$sandbox")
  extract "$format" "$archive" "$target"
  check_outcome "$format directory in target" 1 "DESC.SDI=$data/sdi2"
done

# ----------------------------------------------------------------------------------------------
# The size limit: a description file one byte over the limit is refused, never cut.

head -c 64 /dev/zero | tr '\0' 'x' >"$data/64bytes"
head -c 65 /dev/zero | tr '\0' 'x' >"$data/65bytes"
for format in zip arj rar5; do
  for size in 64 65; do
    new_sandbox "$format-limit-$size"
    archive=$sandbox/up/BIG.$(extension_of "$format")
    make_archive "$format" "$archive" "FILE_ID.DIZ=$data/${size}bytes" "DESC.SDI=$data/sdi1"
    before=$(tree_of "$sandbox")
    VORTANEX_DESCRIPTION_LIMIT=64 extract "$format" "$archive" "$target"
    if ((size == 64)); then
      check_outcome "$format description of exactly the limit" 0 "FILE_ID.DIZ=$data/64bytes" "DESC.SDI=$data/sdi1"
    else
      check_outcome "$format description over the limit" 4 "DESC.SDI=$data/sdi1"
      expect_grep "$format description over the limit: stderr says so" "$scratch/err" 'larger than 64 bytes'
    fi
  done
done

# ----------------------------------------------------------------------------------------------
# ZIPs unzip only warns about: an empty one (nothing to take) and one behind other bytes (as a
# self-extracting archive is): both are read.

new_sandbox zip-empty
printf 'PK\005\006\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0' >"$sandbox/up/EMPTY.ZIP"
before=$(tree_of "$sandbox")
extract zip "$sandbox/up/EMPTY.ZIP" "$target"
check_outcome "an empty ZIP" 0

new_sandbox zip-prefixed
make_archive zip "$scratch/plain.zip" "FILE_ID.DIZ=$data/diz2"
{ printf 'MZ a stub before the archive\r\n'; cat -- "$scratch/plain.zip"; } >"$sandbox/up/SFX.ZIP"
before=$(tree_of "$sandbox")
extract zip "$sandbox/up/SFX.ZIP" "$target"
check_outcome "a ZIP behind other bytes" 0 "FILE_ID.DIZ=$data/diz2"

# ----------------------------------------------------------------------------------------------
# Archive names the tools would misread, wrong archives, wrong arguments.

new_sandbox odd-names
for name in '-[x]*.ZIP' 'space and ?.ZIP'; do
  make_archive zip "$sandbox/up/$name" "FILE_ID.DIZ=$data/diz2"
  # Decoys that the names, taken as wildcard patterns, would also match.
  make_archive zip "$sandbox/up/-x-decoy.ZIP" "FILE_ID.DIZ=$data/first"
  make_archive zip "$sandbox/up/space and !.ZIP" "FILE_ID.DIZ=$data/first"
  rm -f -- "$target/FILE_ID.DIZ"
  run "$ADAPTERS/pkunzip" "$sandbox/up/$name" FILE_ID.DIZ DESC.SDI "$target/"
  expect_status "archive named '$name'" 0
  expect_same "archive named '$name': its own FILE_ID.DIZ" "$target/FILE_ID.DIZ" "$data/diz2"
done

new_sandbox wrong
make_archive zip "$sandbox/up/REAL.ZIP" "FILE_ID.DIZ=$data/diz2"
make_archive arj "$sandbox/up/REAL.ARJ" "FILE_ID.DIZ=$data/diz2"
cp -- "$sandbox/up/REAL.ZIP" "$sandbox/up/ZIPPED.ARJ"
cp -- "$sandbox/up/REAL.ARJ" "$sandbox/up/ARJED.RAR"
printf 'not an archive at all\n' >"$sandbox/up/TEXT.LZH"
printf 'not an archive at all\n' >"$sandbox/up/TEXT.ZIP"
mapfile -t before_list < <(tree_of "$sandbox")
# name | status | command (a table of wrong starts; none may write anything)
while IFS='|' read -r name want command; do
  read -r -a words <<<"$command"
  words=("${words[@]//@UP@/$sandbox/up}")
  words=("${words[@]//@T@/$target}")
  run "$ADAPTERS/${words[0]}" "${words[@]:1}"
  expect_status "$name" "$want"
  expect_tree "$name: nothing written" "$sandbox" "${before_list[@]}"
done <<'CASES'
a ZIP given to the arj adapter|1|arj X @UP@/ZIPPED.ARJ @T@/ FILE_ID.DIZ DESC.SDI
an ARJ given to the rar adapter|1|rar X -y @UP@/ARJED.RAR @T@/ FILE_ID.DIZ DESC.SDI
a text file named .LZH|1|lha E @UP@/TEXT.LZH @T@/ FILE_ID.DIZ DESC.SDI
a text file named .ZIP|1|pkunzip @UP@/TEXT.ZIP FILE_ID.DIZ DESC.SDI @T@/
a missing archive|1|pkunzip @UP@/MISSING.ZIP FILE_ID.DIZ DESC.SDI @T@/
a missing ARJ archive|1|arj X @UP@/MISSING.ARJ @T@/ FILE_ID.DIZ DESC.SDI
a missing target directory|2|pkunzip @UP@/REAL.ZIP FILE_ID.DIZ DESC.SDI @T@/missing/
no target directory|2|pkunzip @UP@/REAL.ZIP FILE_ID.DIZ DESC.SDI
another file asked for|2|pkunzip @UP@/REAL.ZIP FILE_ID.DIZ README.TXT @T@/
two target directories|2|pkunzip @UP@/REAL.ZIP FILE_ID.DIZ @T@/ @T@/
no file asked for|2|arj X @UP@/REAL.ARJ @T@/
an unknown arj command|2|arj A @UP@/REAL.ARJ @T@/ FILE_ID.DIZ
an unknown rar switch|2|rar X -ep @UP@/REAL.ARJ @T@/ FILE_ID.DIZ
no arguments at all|2|lha
CASES

# The names asked for are case-blind and each is extracted once.
new_sandbox case-blind
make_archive zip "$sandbox/up/CB.ZIP" "FILE_ID.DIZ=$data/diz2" "DESC.SDI=$data/sdi2"
before=$(tree_of "$sandbox")
run "$ADAPTERS/pkunzip" "$sandbox/up/CB.ZIP" file_id.diz File_Id.Diz "$target/"
check_outcome "names asked for in lower case" 0 "FILE_ID.DIZ=$data/diz2"

# An encrypted member is not extracted, and never makes a tool ask for a password, even when the
# adapter has a terminal: with `script` it gets one, and it must still end at once.
new_sandbox encrypted
stage "$scratch/enc" "FILE_ID.DIZ=$data/diz2"
(cd -- "$scratch/enc" && zip -q -P secret "$sandbox/up/ENC.ZIP" FILE_ID.DIZ)
before=$(tree_of "$sandbox")
run "$ADAPTERS/pkunzip" "$sandbox/up/ENC.ZIP" FILE_ID.DIZ DESC.SDI "$target/"
check_outcome "encrypted member" 1
if command -v script >/dev/null 2>&1; then
  run timeout 30 script -qec "$(printf '%q ' "$ADAPTERS/pkunzip" "$sandbox/up/ENC.ZIP" FILE_ID.DIZ "$target/")" /dev/null
  expect_status "encrypted member with a terminal: ends without prompting" 1
fi

finish
