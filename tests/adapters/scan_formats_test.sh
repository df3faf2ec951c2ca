#!/usr/bin/env bash
# tests/adapters/scan_formats_test.sh - the integrity scan format by format, each upload through
# a whole vortanex run with Scan 1 (THD ProScan): a table per format of good archives written by
# the real tools (arj -m0 to -m4, Info-ZIP, Python, 7-Zip when installed, the stored-archive
# writer), each listed, and of damaged ones (truncated, a CRC or a central-directory field
# changed, a cut comment, a ZIP inside another taken for its end), each failed. Nothing is left
# in TMPDIR, nothing is written beside the uploads.
source "$(dirname -- "${BASH_SOURCE[0]}")/testlib.bash"
source "$(dirname -- "${BASH_SOURCE[0]}")/run_lib.bash"
: "${VORTANEX:?VORTANEX must name the vortanex binary}"
skip_without zip unzip arj lsar unar lhasa python3
if ! command -v clamd >/dev/null 2>&1 && [[ ! -x /usr/sbin/clamd ]]; then
  printf 'SKIP: clamd (clamav-daemon) is not installed\n'
  exit 77
fi
fixtures=$(dirname -- "${BASH_SOURCE[0]}")/archive_fixtures.py
fixture() { python3 "$fixtures" "$@"; }

data=$scratch/data
mkdir -p -- "$data" "$scratch/tmp" "$scratch/db"
export TMPDIR=$scratch/tmp
marker="VORTANEX-HARMLESS-TEST-MARKER-$$-9C8B7A6D"
printf 'Vortanex.Test.Marker:0:*:%s\n' "$(printf '%s' "$marker" | od -An -tx1 | tr -d ' \n')" >"$scratch/db/vortanex-test.ndb"
export VORTANEX_CLAMAV_DB=$scratch/db/vortanex-test.ndb

text "$data/diz" "A GOOD UPLOAD - its description"
text "$data/sdi" "A GOOD UPLOAD - from DESC.SDI"
for ((i = 1; i <= 300; i++)); do printf 'line %d of a text that packs well\r\n' "$i"; done >"$data/text"
head -c 20000 /dev/urandom >"$data/random"
head -c 50000 /dev/zero >"$data/zeros"
: >"$data/empty"
printf 'DAMAGE-ME: this member no longer matches its CRC\r\n' >"$data/damaged"

# The table being built: each upload's name, what it is, and the outcome it must have.
declare -A what=() want=()
order=()
made=$scratch/made
mkdir -p -- "$made"
# add NAME OUTCOME WHAT - the archive $made/NAME joins the table (listed or failed-scan).
add() {
  [[ -f $made/$1 ]] || {
    fail "$1 ($3) could not be made"
    return 0
  }
  order+=("$1")
  want[$1]=$2
  what[$1]=$3
}
# padded_copy NAME SOURCE - SOURCE padded with SUB to a 128-byte block, as XMODEM sends a file:
# listed all the same.
padded_copy() {
  local name=$1 source=$2 size
  size=$(stat -c %s -- "$source")
  {
    cat -- "$source"
    head -c "$((128 - size % 128))" /dev/zero | tr '\0' '\032'
  } >"$made/$name.${source##*.}"
  add "$name.${source##*.}" listed "$(basename -- "$source") padded by XMODEM"
}
# damaged_copies NAME EXT SOURCE - truncated copies of SOURCE (its half, all but its last byte)
# and one with a bit of a CRC flipped (when FLIP is set), all of which must fail.
damaged_copies() {
  local name=$1 source=$2 flip=${3:-} size
  size=$(stat -c %s -- "$source")
  head -c "$((size / 2))" -- "$source" >"$made/${name}H.${source##*.}"
  add "${name}H.${source##*.}" failed-scan "$(basename -- "$source") cut to its half"
  head -c "$((size - 1))" -- "$source" >"$made/${name}E.${source##*.}"
  add "${name}E.${source##*.}" failed-scan "$(basename -- "$source") without its last byte"
  if [[ -n $flip ]]; then
    fixture flip-crc "$source" "$made/${name}C.${source##*.}"
    add "${name}C.${source##*.}" failed-scan "$(basename -- "$source") with a CRC bit flipped"
  fi
}

# run_table FORMAT - one vortanex run over the table's uploads; each is listed or failed as the
# table says, TMPDIR and the upload directory hold nothing else afterwards.
run_table() {
  local format=$1 name keys=""
  new_board Scan=1 UseTHDPRO=1 ShowResult=0
  for name in "${order[@]}"; do
    cp -- "$made/$name" "$uploads/$name"
    keys+=$'\r\r'
  done
  upload_list "${order[@]}"
  run_board "$keys"
  for name in "${order[@]}"; do
    if grep -q "\"name\":\"$name\",.*\"outcome\":\"${want[$name]}\"" "$scratch/report"; then
      pass "$format: $name (${what[$name]}): ${want[$name]}"
    else
      fail "$format: $name (${what[$name]}): not ${want[$name]}" "$(grep "\"name\":\"$name\"" "$scratch/report")"
    fi
  done
  expect_tree "$format: TMPDIR holds nothing afterwards" "$scratch/tmp"
  expect_tree "$format: nothing is written beside the uploads" "$uploads" FILES.BBS "${order[@]}"
  rm -rf -- "$made"
  mkdir -p -- "$made"
  order=()
  what=()
  want=()
}

sevenzip=""
for tool in 7zz 7z; do
  if command -v "$tool" >/dev/null 2>&1; then
    sevenzip=$tool
    break
  fi
done

# ----------------------------------------------------------------------------------------------
# ZIP

stage "$scratch/zip" "FILE_ID.DIZ=$data/diz" "DESC.SDI=$data/sdi" "GAME.EXE=$data/random" \
  "DOCS/README.TXT=$data/text" "ZEROS.BIN=$data/zeros" "EMPTY.TXT=$data/empty"
for level in 0 1 9; do
  (cd -- "$scratch/zip" && zip -q -r "-$level" -X "$made/ZIP$level.ZIP" -- .)
  add "ZIP$level.ZIP" listed "zip -$level, with a directory"
done
stage "$scratch/utf8" "FILE_ID.DIZ=$data/diz" "$(printf '\xc3\xa4\xc3\xb6\xc3\xbc')/$(printf '\xe6\x97\xa5\xe6\x9c\xac').TXT=$data/text"
(cd -- "$scratch/utf8" && LC_ALL=C.UTF-8 zip -q -r -X "$made/ZIPUTF8.ZIP" -- .)
add ZIPUTF8.ZIP listed "Info-ZIP, UTF-8 names"
fixture utf8-zip "$made/PYUTF8.ZIP"
add PYUTF8.ZIP listed "Python, UTF-8 names (the language-encoding flag)"
fixture methods-zip "$made/PYBZLZ.ZIP"
add PYBZLZ.ZIP listed "Python, bzip2 and LZMA members"
fixture streamed-zip "$made/PYSTREAM.ZIP"
add PYSTREAM.ZIP listed "Python through a pipe: data descriptors"
make_archive gzip "$made/CP437.ZIP" "FILE_ID.DIZ=$data/diz" "$(printf 'M\x9aLLER.TXT')=$data/text"
add CP437.ZIP listed "a name in the DOS code page 437"
fixture zip64 "$made/PYZIP64.ZIP"
add PYZIP64.ZIP listed "Python, ZIP64 records"
printf 'from a pipe\r\n' | zip -q - - >"$made/PIPE.ZIP"
add PIPE.ZIP listed "zip through a pipe: ZIP64 end records, data descriptors"
fixture nested-zip "$made/NESTED.ZIP"
add NESTED.ZIP listed "a stored ZIP as its last member"
(cd -- "$scratch/zip" && printf 'The comment of the archive\n' | zip -q -z -X "$made/ZIP9.ZIP" >/dev/null)
cp -- "$made/ZIP9.ZIP" "$made/COMMENT.ZIP"
add COMMENT.ZIP listed "zip -z: with a comment"
fixture pk00 "$made/ZIP9.ZIP" "$made/PK00.ZIP"
add PK00.ZIP listed "a whole ZIP behind the single-segment marker PK00"
if [[ -n $sevenzip ]]; then
  for method in Deflate Deflate64 BZip2; do
    (cd -- "$scratch/zip" && "$sevenzip" a -tzip "-mm=$method" "$made/7Z$method.ZIP" -- . >/dev/null)
    add "7Z$method.ZIP" listed "7-Zip, method $method"
  done
  (cd -- "$scratch/utf8" && LC_ALL=C.UTF-8 "$sevenzip" a -tzip "$made/7ZUTF8.ZIP" -- . >/dev/null)
  add 7ZUTF8.ZIP listed "7-Zip, UTF-8 names"
  # A Deflate64 member (libarchive cannot decode it) beside an LZMA one (unzip cannot): unzip
  # reads the one, 7-Zip the other.
  (cd -- "$scratch/zip" && "$sevenzip" a -tzip -mm=Deflate64 "$made/7ZMIX.ZIP" -- FILE_ID.DIZ DOCS >/dev/null &&
    "$sevenzip" a -tzip -mm=LZMA "$made/7ZMIX.ZIP" -- ZEROS.BIN >/dev/null)
  add 7ZMIX.ZIP listed "7-Zip, Deflate64 and LZMA members"
else
  printf 'NOTE: 7-Zip (7zip) is not installed; its ZIPs are not made\n'
fi

# Damage unzip sees.
damaged_copies ZCUT "$made/ZIP9.ZIP" flip
start=$(fixture central-start "$made/ZIP1.ZIP")
head -c "$start" -- "$made/ZIP1.ZIP" >"$made/NODIR.ZIP"
add NODIR.ZIP failed-scan "cut where its central directory starts"
start=$(fixture central-start "$made/NESTED.ZIP")
head -c "$start" -- "$made/NESTED.ZIP" >"$made/NESTCUT.ZIP"
add NESTCUT.ZIP failed-scan "cut right after its last member, a stored ZIP with an end record"
for field in name method crc packed original; do
  fixture edit-central "$made/ZIP9.ZIP" "$made/CD${field^^}.ZIP" "$field"
  add "CD${field^^}.ZIP" failed-scan "its central directory gives another $field than the local header"
done
fixture edit-local "$made/ZIP0.ZIP" "$made/LHNAME.ZIP" name
add LHNAME.ZIP failed-scan "its first local header names another file"
cp -- "$made/COMMENT.ZIP" "$made/CMTCUT.ZIP"
truncate -s -3 -- "$made/CMTCUT.ZIP"
add CMTCUT.ZIP failed-scan "its comment cut"
padded_copy XMODEM "$made/ZIP9.ZIP"
{ cat -- "$made/COMMENT.ZIP"; printf 'more bytes'; } >"$made/CMTMORE.ZIP"
add CMTMORE.ZIP failed-scan "bytes after its comment"
(cd -- "$scratch" && cp -- "$data/damaged" README.TXT && zip -q -0 -X "$made/DATA.ZIP" README.TXT && rm README.TXT)
damage "$made/DATA.ZIP" DAMAGE-ME
add DATA.ZIP failed-scan "a member's bytes changed"
run_table ZIP

# ----------------------------------------------------------------------------------------------
# ARJ: every method arj writes; members that pack to their own size (random bytes), that pack
# well, that are empty.

stage "$scratch/arj" "FILE_ID.DIZ=$data/diz" "DESC.SDI=$data/sdi" "GAME.EXE=$data/random" \
  "README.TXT=$data/text" "ZEROS.BIN=$data/zeros" "EMPTY.TXT=$data/empty" "DOCS/MANUAL.TXT=$data/text"
for method in 0 1 2 3 4; do
  (cd -- "$scratch/arj" && arj a "-m$method" -r -y "$made/ARJ$method.ARJ" </dev/null >/dev/null)
  add "ARJ$method.ARJ" listed "arj -m$method -r"
done
fixture zero-date-arj "$made/ARJ1.ARJ" "$made/NODATE.ARJ"
add NODATE.ARJ listed "arj -m1, every date field 0"
padded_copy XMODEM "$made/ARJ2.ARJ"
damaged_copies ACUT "$made/ARJ2.ARJ"
cp -- "$made/ARJ4.ARJ" "$made/NOEND.ARJ"
truncate -s -4 -- "$made/NOEND.ARJ"
add NOEND.ARJ failed-scan "without its end mark"
(cd -- "$scratch" && cp -- "$data/damaged" README.TXT && arj a -m0 -y "$made/DATA.ARJ" README.TXT </dev/null >/dev/null && rm README.TXT)
damage "$made/DATA.ARJ" DAMAGE-ME
add DATA.ARJ failed-scan "a member's bytes changed"
run_table ARJ

# ----------------------------------------------------------------------------------------------
# LZH (the stored-archive writer: header levels 0 and 1; jlha, when installed, levels 0 to 2)

for level in 0 1; do
  make_archive "lzh$level" "$made/LZH$level.LZH" "FILE_ID.DIZ=$data/diz" 'DOCS\README.TXT='"$data/text" "EMPTY.TXT=$data/empty"
  add "LZH$level.LZH" listed "header level $level"
done
if command -v jlha >/dev/null 2>&1; then
  for level in 0 1 2; do
    (cd -- "$scratch/arj" && jlha "c${level}q" "$made/JLHA$level.LZH" FILE_ID.DIZ GAME.EXE README.TXT ZEROS.BIN >/dev/null)
    add "JLHA$level.LZH" listed "jlha, header level $level"
  done
else
  printf 'NOTE: jlha (jlha-utils) is not installed; its LZHs are not made\n'
fi
make_archive lzh1 "$made/CP932.LZH" "FILE_ID.DIZ=$data/diz" "$(printf '\x93\xfa\x96\x7b')\\$(printf '\x83\x65\x83\x58\x83\x67').TXT=$data/text"
add CP932.LZH listed "Japanese names (code page 932)"
padded_copy XMODEM "$made/LZH1.LZH"
damaged_copies LCUT "$made/LZH1.LZH" flip
make_archive lzh0 "$made/DATA.LZH" "README.TXT=$data/damaged"
damage "$made/DATA.LZH" DAMAGE-ME
add DATA.LZH failed-scan "a member's bytes changed"
run_table LZH

# ----------------------------------------------------------------------------------------------
# RAR (the stored-archive writer: RAR 4 and RAR 5)

make_archive rar4 "$made/RAR4.RAR" "FILE_ID.DIZ=$data/diz" 'DOCS\README.TXT='"$data/text"
add RAR4.RAR listed "RAR 4"
make_archive rar5 "$made/RAR5.RAR" "FILE_ID.DIZ=$data/diz" "README.TXT=$data/text"
add RAR5.RAR listed "RAR 5"
make_archive rar4 "$made/CP437.RAR" "FILE_ID.DIZ=$data/diz" "$(printf 'M\x9aLLER.TXT')=$data/text"
add CP437.RAR listed "a name in the DOS code page 437"
make_archive rar4u "$made/UTF16.RAR" "FILE_ID.DIZ=$data/diz" "DOCS/$(printf '\xd1\x82\xd0\xb5\xd1\x81\xd1\x82').TXT=$data/text" \
  "$(printf '\xe6\x97\xa5\xe6\x9c\xac').TXT=$data/text"
add UTF16.RAR listed "RAR 4, Cyrillic and Japanese names in UTF-16"
make_archive rar5 "$made/UTF8.RAR" "FILE_ID.DIZ=$data/diz" "$(printf '\xc3\xa4\xc3\xb6\xc3\xbc').TXT=$data/text"
add UTF8.RAR listed "RAR 5, a UTF-8 name"
padded_copy XMODEM "$made/RAR4.RAR"
damaged_copies RCUT "$made/RAR4.RAR" flip
damaged_copies R5CUT "$made/RAR5.RAR"
make_archive rar4 "$made/DATA.RAR" "README.TXT=$data/damaged"
damage "$made/DATA.RAR" DAMAGE-ME
add DATA.RAR failed-scan "a member's bytes changed"
run_table RAR

# ----------------------------------------------------------------------------------------------
# Members libarchive cannot decode, read by the format's tool one at a time: every one scanned,
# the same rules as in-process (no path outside, no link, no encrypted member), nothing written
# anywhere but the scanner's private directory, which goes. (LZH: level-1 headers as OS/2's LH2
# writes them, which libarchive does not take; ZIP: 7-Zip's Deflate64.)

tool_path=$scratch/toolpath
mkdir -p -- "$tool_path"
# The marker among many alike lines, so that a compressed member does not show it plainly.
{
  printf 'This text carries the marker: %s\r\n' "$marker"
  cat -- "$data/text"
} >"$data/infected"
make_archive lzh1 "$scratch/lz1.lzh" "FILE_ID.DIZ=$data/diz" "INFECTED.TXT=$data/infected"
fixture lzh-reserved "$scratch/lz1.lzh" "$tool_path/LH2.LZH"
# (the generator stores DOS paths, with '\')
make_archive lzh1 "$scratch/lz1.lzh" "FILE_ID.DIZ=$data/diz" "XX/EVIL.TXT=$data/text"
fixture lzh-reserved "$scratch/lz1.lzh" "$scratch/lh2.lzh"
fixture rename "$scratch/lh2.lzh" "$tool_path/CLIMB.LZH" 'XX\EVIL.TXT' '..\EVIL.TXT'

scan_alone() {
  run "$ADAPTERS/thdpro" "$1"
}
scan_alone "$tool_path/LH2.LZH"
expect_status "LH2's LZH with the marker: fails" 1
expect_grep "LH2's LZH: the member read by lhasa is scanned" "$scratch/out" 'LH2\.LZH:INFECTED\.TXT: Vortanex\.Test\.Marker'
# Without lhasa it cannot be scanned: the member was lhasa's to read, not libarchive's.
mkdir -p -- "$scratch/nolhasa"
for tool in bash timeout mktemp rm dirname ln mkdir find cat; do ln -s -- "$(command -v "$tool")" "$scratch/nolhasa/"; done
PATH=$scratch/nolhasa run "$ADAPTERS/thdpro" "$tool_path/LH2.LZH"
expect_status "LH2's LZH without lhasa: cannot be scanned" 3
scan_alone "$tool_path/CLIMB.LZH"
expect_status "LH2's LZH with a member ../EVIL.TXT: fails" 1
expect_grep "LH2's LZH with a member ../EVIL.TXT: says why" "$scratch/out" "leads outside the archive's directory"
if [[ -n $sevenzip ]]; then
  stage "$scratch/d64" "FILE_ID.DIZ=$data/diz" "XX/EVIL.TXT=$data/text" "DOCS/INFECTED.TXT=$data/infected"
  (cd -- "$scratch/d64" && "$sevenzip" a -tzip -mm=Deflate64 "$tool_path/D64SICK.ZIP" -- . >/dev/null)
  rm -f -- "$scratch/d64/DOCS/INFECTED.TXT"
  (cd -- "$scratch/d64" && "$sevenzip" a -tzip -mm=Deflate64 "$scratch/d64.zip" -- . >/dev/null)
  (cd -- "$scratch/d64" && "$sevenzip" a -tzip -mm=Deflate64 -psecret "$tool_path/D64SECRET.ZIP" -- . >/dev/null)
  fixture rename "$scratch/d64.zip" "$tool_path/D64CLIMB.ZIP" XX/EVIL.TXT ../EVIL.TXT
  fixture zip-link "$scratch/d64.zip" "$tool_path/D64LINK.ZIP"
  cp -- "$scratch/d64.zip" "$tool_path/D64.ZIP"
  cp -- "$scratch/d64.zip" "$tool_path/MIXSICK.ZIP"
  (cd -- "$scratch/d64" && cp -- "$data/infected" INFECTED.TXT &&
    "$sevenzip" a -tzip -mm=LZMA "$tool_path/MIXSICK.ZIP" -- INFECTED.TXT >/dev/null)
  scan_alone "$tool_path/D64.ZIP"
  expect_status "Deflate64 ZIP: clean" 0
  scan_alone "$tool_path/D64SICK.ZIP"
  expect_status "Deflate64 ZIP with the marker: fails" 1
  expect_grep "Deflate64 ZIP: the member unzip read is scanned" "$scratch/out" 'D64SICK\.ZIP:DOCS/INFECTED\.TXT: Vortanex\.Test\.Marker'
  scan_alone "$tool_path/MIXSICK.ZIP"
  expect_status "Deflate64 ZIP with an LZMA member carrying the marker: fails" 1
  expect_grep "Deflate64 ZIP: the LZMA member 7-Zip read is scanned" "$scratch/out" 'MIXSICK\.ZIP:INFECTED\.TXT: Vortanex\.Test\.Marker'
  for case in "D64CLIMB.ZIP|leads outside the archive's directory" "D64LINK.ZIP|link or device" \
    "D64SECRET.ZIP|encrypted"; do
    scan_alone "$tool_path/${case%%|*}"
    expect_status "${case%%|*}: fails" 1
    expect_grep "${case%%|*}: says why" "$scratch/out" "${case#*|}"
  done
fi
# Converted: the members the tool unpacked one at a time are packed again, byte for byte.
make_archive lzh1 "$scratch/lz1.lzh" "FILE_ID.DIZ=$data/diz" 'DOCS\README.TXT='"$data/text"
fixture lzh-reserved "$scratch/lz1.lzh" "$tool_path/LH2CONV.LZH"
run "$ADAPTERS/thdpro" "$tool_path/LH2CONV.LZH" TOZIP
expect_status "LH2's LZH to ZIP" 0
rm -rf -- "$scratch/conv"
mkdir -p -- "$scratch/conv"
run unzip -qq "$tool_path/LH2CONV.ZIP" -d "$scratch/conv"
expect_same "LH2's LZH to ZIP: FILE_ID.DIZ byte for byte" "$scratch/conv/FILE_ID.DIZ" "$data/diz"
expect_same "LH2's LZH to ZIP: DOCS/README.TXT byte for byte" "$scratch/conv/DOCS/README.TXT" "$data/text"
if [[ -n $sevenzip ]]; then
  run "$ADAPTERS/thdpro" "$tool_path/D64.ZIP" TOARJ
  expect_status "Deflate64 ZIP to ARJ" 0
  rm -rf -- "$scratch/conv"
  mkdir -p -- "$scratch/conv"
  (cd -- "$scratch/conv" && arj x -y "$tool_path/D64.ARJ" >/dev/null)
  expect_same "Deflate64 ZIP to ARJ: XX/EVIL.TXT byte for byte" "$scratch/conv/XX/EVIL.TXT" "$data/text"
  expect_same "Deflate64 ZIP to ARJ: FILE_ID.DIZ byte for byte" "$scratch/conv/FILE_ID.DIZ" "$data/diz"
fi
# A tool that does not finish in time is stopped with its process group: no verdict on the
# upload (status 3, not scanned), nothing left.
mkdir -p -- "$scratch/slow"
printf '#!/bin/sh\nsleep 30\n' >"$scratch/slow/arj"
chmod +x -- "$scratch/slow/arj"
make_archive arj "$tool_path/SLOW.ARJ" "FILE_ID.DIZ=$data/diz"
PATH=$scratch/slow:$PATH VORTANEX_TOOL_TIMEOUT=1 run "$ADAPTERS/thdpro" "$tool_path/SLOW.ARJ"
expect_status "an arj that does not finish: not scanned" 3
expect_grep "an arj that does not finish: says why" "$scratch/out" 'not scanned: .*did not finish within 1 seconds'
if pgrep -f "$scratch/slow/arj" >/dev/null; then
  fail "an arj that does not finish: it is stopped"
else
  pass "an arj that does not finish: it is stopped"
fi
expect_tree "read by the tools: TMPDIR holds nothing afterwards" "$scratch/tmp"
expect_absent "no EVIL.TXT beside the uploads" "$scratch/EVIL.TXT"
expect_absent "no EVIL.TXT in the scratch directory's parent" "$scratch/../EVIL.TXT"

# ----------------------------------------------------------------------------------------------
# The real archives of ../shared/archives (its README names their sources): each listed, and
# padded by XMODEM listed too, and each cut to its half, without its last byte and with a CRC bit
# flipped failed.

shared=$(dirname -- "${BASH_SOURCE[0]}")/../../../shared/archives
if [[ -d $shared ]]; then
  for format in ZIP LZH RAR; do
    n=0
    for file in "$shared"/*; do
      extension=${file##*.}
      extension=${extension^^}
      [[ $extension == LHA ]] && extension=LZH
      [[ $extension == "$format" ]] || continue
      n=$((n + 1))
      cp -- "$file" "$made/S$n.$extension"
      add "S$n.$extension" listed "${file##*/}"
      padded_copy "S${n}P" "$made/S$n.$extension"
      damaged_copies "S$n" "$made/S$n.$extension" flip
    done
    run_table "shared $format"
  done
else
  printf 'NOTE: %s is not there; the real archives are not tested\n' "$shared"
fi

finish
