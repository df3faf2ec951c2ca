#!/usr/bin/env bash
# tests/adapters/describe_methods_test.sh - the description comes out whatever the method, the
# names and the order of the members: a table per format of archives made here by real tools
# (Info-ZIP, Python, 7-Zip, the generator's LZH levels 0 to 2 and RAR 4 and 5), names in UTF-8,
# UTF-16 and CP932, methods libarchive decodes and ones only the format's own tool decodes; the
# same members in both orders give the same description; and every real archive in
# ../shared/archives/ with a member renamed FILE_ID.DIZ gives that member's bytes (implode,
# shrink, Deflate64, -lh1-, -lh4-, -lz5-, Amiga and OS/2 headers, RAR 1.5 and 2.0).
#
# Each case runs in a sandbox (describe_lib.bash): afterwards it holds what it held before plus
# exactly the expected description files, byte for byte.
source "$(dirname -- "${BASH_SOURCE[0]}")/testlib.bash"
source "$(dirname -- "${BASH_SOURCE[0]}")/describe_lib.bash"
skip_without zip unzip lhasa lsar unar python3
here=$(cd -- "$(dirname -- "${BASH_SOURCE[0]}")" && pwd)

data=$scratch/data
mkdir -p -- "$data"
# A description long enough for every method to pack it (7-Zip stores a short file).
lines=()
for ((i = 1; i <= 300; i++)); do lines+=("Line $i of a long FILE_ID.DIZ $(printf '\xB3') packed by the method"); done
text "$data/long" "${lines[@]}"
text "$data/sdi" "The DESC.SDI $(printf '\xFE')"
text "$data/other" "Another member"
text "$data/root" "The archive's own FILE_ID.DIZ, at its root"
text "$data/nested" "A FILE_ID.DIZ one level down: never the description beside the root one"
text "$data/a" "The FILE_ID.DIZ under a/"
text "$data/b" "The FILE_ID.DIZ under B/"
text "$data/shallow" "The DESC.SDI one level down"
text "$data/deep" "The DESC.SDI two levels down"
text "$data/damaged" "DAMAGE-ME: this FILE_ID.DIZ no longer matches its CRC"
head -c 64 /dev/zero | tr '\0' 'x' >"$data/64bytes"
head -c 65 /dev/zero | tr '\0' 'x' >"$data/65bytes"

# Directory names that are no ASCII: UTF-8 (German, Russian, Japanese) and Japanese in CP932.
utf8_dir=$(printf 'Gr\xc3\xb6\xc3\x9fe \xd0\x9f\xd1\x80\xd0\xb8 \xe6\x97\xa5\xe6\x9c\xac')
cp932_dir=$(printf '\x93\xfa\x96\x7b\x8c\xea')

# try CASE FORMAT ARCHIVE STATUS EXPECTED... - runs the adapter for FORMAT on ARCHIVE (already in
# the sandbox made by new_sandbox) and checks the outcome; then once more with the format's tool
# alone (the test switch VORTANEX_DESCRIBE_TOOL_FOR_TEST), the way an archive libarchive cannot
# read takes, which must give the same (unless by_tool is 0).
try() {
  local name=$1 format=$2 archive=$3 want=$4
  shift 4
  before=$(tree_of "$sandbox")
  extract "$format" "$archive" "$target"
  check_outcome "$name" "$want" "$@"
  [[ ${by_tool:-1} == 1 ]] || return 0
  rm -f -- "$target/FILE_ID.DIZ" "$target/DESC.SDI"
  VORTANEX_DESCRIBE_TOOL_FOR_TEST=1 extract "$format" "$archive" "$target"
  check_outcome "$name, by the format's tool" "$want" "$@"
}

# writer_* OUTPUT NAME=SOURCE... - the real tools, each with the method it is given.
python_zip() {
  local method=$1 output=$2
  shift 2
  python3 - "$method" "$output" "$@" <<'PY'
import sys, zipfile
method = {"stored": zipfile.ZIP_STORED, "deflated": zipfile.ZIP_DEFLATED,
          "bzip2": zipfile.ZIP_BZIP2, "lzma": zipfile.ZIP_LZMA}[sys.argv[1]]
with zipfile.ZipFile(sys.argv[2], "w", compression=method) as archive:
    for pair in sys.argv[3:]:
        name, source = pair.split("=", 1)
        with open(source, "rb") as f:
            archive.writestr(name, f.read())
PY
}
info_zip() {
  local switches=$1 output=$2
  shift 2
  local dir names
  dir=$(mktemp -d "$scratch/stage.XXXXXX")
  stage "$dir" "$@"
  mapfile -t names < <(member_names "$@")
  # shellcheck disable=SC2086 # the switches are words
  (cd -- "$dir" && zip -q $switches "$output" -- "${names[@]}")
}
seven_zip() {
  local method=$1 output=$2
  shift 2
  local dir names
  dir=$(mktemp -d "$scratch/stage.XXXXXX")
  stage "$dir" "$@"
  mapfile -t names < <(member_names "$@")
  (cd -- "$dir" && 7zz a -tzip "-mm=$method" -bd -bso0 -bsp0 "$output" -- "${names[@]}")
}

# ----------------------------------------------------------------------------------------------
# ZIP: Info-ZIP, Python and 7-Zip, each method, names in UTF-8.

members=("$utf8_dir/FILE_ID.DIZ=$data/long" "$utf8_dir/DESC.SDI=$data/sdi" "README.TXT=$data/other")
# writer | method
while IFS='|' read -r writer method; do
  if [[ $writer == seven_zip ]] && ! command -v 7zz >/dev/null 2>&1; then
    printf 'NOTE: 7zz (Debian package 7zip) is not installed; ZIP by 7-Zip, %s, not made\n' "$method"
    continue
  fi
  new_sandbox "zip-$writer-${method// /}"
  "$writer" "$method" "$sandbox/up/M.ZIP" "${members[@]}"
  # unzip does not decode LZMA or PPMd: on the tool's way only 7-Zip reads them.
  by_tool=1
  if [[ ${method,,} == lzma || $method == PPMd ]] && ! command -v 7zz >/dev/null 2>&1; then
    by_tool=0
  fi
  try "ZIP by $writer, $method, UTF-8 names" zip "$sandbox/up/M.ZIP" 0 "FILE_ID.DIZ=$data/long" "DESC.SDI=$data/sdi"
  by_tool=1
done <<'CASES'
info_zip|-0
info_zip|-6
info_zip|-9 -Z bzip2
python_zip|stored
python_zip|deflated
python_zip|bzip2
python_zip|lzma
seven_zip|Copy
seven_zip|Deflate
seven_zip|Deflate64
seven_zip|BZip2
seven_zip|LZMA
seven_zip|PPMd
CASES

# ----------------------------------------------------------------------------------------------
# LZH levels 0, 1 and 2 (the generator), RAR 4 with UTF-16 names and RAR 5 with UTF-8 names.

# format | directory of the description files
while IFS='|' read -r format dir; do
  dir=${dir//@UTF8@/$utf8_dir}
  dir=${dir//@CP932@/$cp932_dir}
  new_sandbox "$format-names-${#dir}"
  archive=$sandbox/up/N.$(extension_of "$format")
  make_archive "$format" "$archive" "$dir/FILE_ID.DIZ=$data/long" "$dir/desc.sdi=$data/sdi" "OTHER.TXT=$data/other"
  try "$format, directory '$dir'" "$format" "$archive" 0 "FILE_ID.DIZ=$data/long" "DESC.SDI=$data/sdi"
done <<'CASES'
lzh0|DOCS
lzh0|@CP932@
lzh1|DOCS
lzh1|@CP932@
lzh2|DOCS/INNER
lzh2|@CP932@
lzh2|@UTF8@
lzh2-unicode|DOCS
lzh2-unicode|@UTF8@
rar4|DOCS
rar4u|@UTF8@
rar5|@UTF8@
CASES

# ----------------------------------------------------------------------------------------------
# The member nearest the root wins, then the path that sorts first (case-blind): the same members
# in either order give the same description (a conversion re-orders them).

# description | expected FILE_ID.DIZ or DESC.SDI | members in one order
while IFS='|' read -r label expected members; do
  read -r -a pairs <<<"$members"
  pairs=("${pairs[@]//@/$data/}")
  reversed=()
  for ((i = ${#pairs[@]} - 1; i >= 0; i--)); do reversed+=("${pairs[i]}"); done
  for format in gzip python garj lzh0 lzh1 lzh2 rar4 rar5; do
    for order in forward reverse; do
      new_sandbox "order-$label-$format-$order"
      archive=$sandbox/up/O.$(extension_of "${format/python/zip}")
      if [[ $order == forward ]]; then list=("${pairs[@]}"); else list=("${reversed[@]}"); fi
      if [[ $format == python ]]; then
        python_zip stored "$archive" "${list[@]}"
      else
        make_archive "$format" "$archive" "${list[@]}"
      fi
      try "$format $label, $order order" "${format/python/zip}" "$archive" 0 "${expected//@/$data/}"
    done
  done
done <<'CASES'
root-over-nested|FILE_ID.DIZ=@root|SUB/FILE_ID.DIZ=@nested FILE_ID.DIZ=@root README.TXT=@other
root-over-two-nested|FILE_ID.DIZ=@root|A/FILE_ID.DIZ=@nested Z/Y/FILE_ID.DIZ=@nested FILE_ID.DIZ=@root
sorted-case-blind|FILE_ID.DIZ=@a|B/FILE_ID.DIZ=@b a/file_id.diz=@a
shallow-sdi|DESC.SDI=@shallow|X/Y/DESC.SDI=@deep Z/desc.sdi=@shallow
CASES

# ----------------------------------------------------------------------------------------------
# What only the format's tool reads keeps every rule: an LZH with a CP932 name (libarchive cannot
# convert it) whose FILE_ID.DIZ is damaged, too large or cut off.

new_sandbox tool-damaged
make_archive lzh2 "$sandbox/up/D.LZH" "$cp932_dir/FILE_ID.DIZ=$data/damaged" "$cp932_dir/DESC.SDI=$data/sdi"
damage "$sandbox/up/D.LZH" DAMAGE-ME
try "LZH read by lhasa, FILE_ID.DIZ damaged" lzh0 "$sandbox/up/D.LZH" 1 "DESC.SDI=$data/sdi"
expect_grep "LZH read by lhasa, FILE_ID.DIZ damaged: stderr names the member" "$scratch/err" 'FILE_ID\.DIZ in .* could not be extracted'

for size in 64 65; do
  new_sandbox "tool-limit-$size"
  make_archive lzh1 "$sandbox/up/L.LZH" "$cp932_dir/FILE_ID.DIZ=$data/${size}bytes" "DESC.SDI=$data/sdi"
  before=$(tree_of "$sandbox")
  VORTANEX_DESCRIPTION_LIMIT=64 extract lzh0 "$sandbox/up/L.LZH" "$target"
  if ((size == 64)); then
    check_outcome "LZH read by lhasa, a description of exactly the limit" 0 "FILE_ID.DIZ=$data/64bytes" "DESC.SDI=$data/sdi"
  else
    check_outcome "LZH read by lhasa, a description over the limit" 4 "DESC.SDI=$data/sdi"
    expect_grep "LZH read by lhasa, over the limit: stderr says so" "$scratch/err" 'larger than 64 bytes'
  fi
done

new_sandbox tool-cut
make_archive lzh2 "$sandbox/up/C.LZH" "DESC.SDI=$data/sdi" "$cp932_dir/FILE_ID.DIZ=$data/damaged"
offset=$(grep -obUa -- DAMAGE-ME "$sandbox/up/C.LZH" | head -1 | cut -d: -f1)
truncate -s "$((offset + 12))" -- "$sandbox/up/C.LZH"
try "LZH read by lhasa, cut inside FILE_ID.DIZ" lzh0 "$sandbox/up/C.LZH" 1 "DESC.SDI=$data/sdi"

# An archive cut short after its description (inside a later member): the description read whole
# is still taken, and the adapter says the archive is damaged. (A ZIP so cut has lost its central
# directory: only libarchive's reading of the local headers finds the member.)
head -c 30000 /dev/urandom >"$data/program"
for format in zip gzip lzh0 lzh1 lzh2; do
  new_sandbox "cut-after-$format"
  archive=$sandbox/up/CUT.$(extension_of "$format")
  make_archive "$format" "$archive" "FILE_ID.DIZ=$data/long" "PROGRAM.EXE=$data/program" "DESC.SDI=$data/sdi"
  truncate -s "$(($(stat -c %s -- "$archive") - 20000))" -- "$archive"
  # A ZIP's tool reads its central directory, which the cut took away.
  by_tool=1
  [[ $format != *zip ]] || by_tool=0
  try "$format cut inside a member after FILE_ID.DIZ" "$format" "$archive" 1 "FILE_ID.DIZ=$data/long"
  by_tool=1
done

# ----------------------------------------------------------------------------------------------
# The real archives of ../shared/archives/, each with its first file renamed FILE_ID.DIZ: the
# adapter gives the bytes the format's own tool unpacks from the renamed copy.

shared=$here/../../../shared/archives
if [[ -d $shared ]]; then
  for original in "$shared"/*; do
    case ${original,,} in
      *.zip) format=zip ;;
      *.lzh | *.lha) format=lzh0 ;;
      *.rar) format=rar4 ;;
      *) continue ;;
    esac
    base=$(basename -- "$original")
    new_sandbox "shared-$base"
    archive=$sandbox/up/S.$(extension_of "$format")
    if ! python3 "$here/rename_member.py" "$original" "$archive" FILE_ID.DIZ >"$scratch/renamed"; then
      fail "$base: a member could not be renamed FILE_ID.DIZ"
      continue
    fi
    reference=$scratch/reference-$base
    mkdir -p -- "$reference"
    case $format in
      zip) unzip -qq -o "$archive" -d "$reference" >/dev/null 2>&1 || true ;;
      lzh0) lhasa "xqw=$reference" "$archive" >/dev/null 2>&1 || true ;;
      rar4) unar -q -f -D -o "$reference" "$archive" >/dev/null 2>&1 || true ;;
    esac
    # lhasa writes the names of DOS archives in lower case.
    expected=$(find "$reference" -iname FILE_ID.DIZ -type f | head -1)
    if [[ -z $expected ]]; then
      fail "$base: the format's tool did not unpack the renamed $(head -1 "$scratch/renamed")"
      continue
    fi
    cp -- "$expected" "$scratch/expected-$base"
    try "$base, its $(head -1 "$scratch/renamed") renamed FILE_ID.DIZ" "$format" "$archive" 0 \
      "FILE_ID.DIZ=$scratch/expected-$base"
  done
else
  printf 'NOTE: %s is absent; the real archives are not tried\n' "$shared"
fi

finish
