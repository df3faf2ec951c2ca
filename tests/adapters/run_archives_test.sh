#!/usr/bin/env bash
# tests/adapters/run_archives_test.sh - whole vortanex runs (Scan 0) over the real archives of
# ../shared/archives/: every one that holds a FILE_ID.DIZ or a DESC.SDI (as lsar lists it) gets
# its description imported into the files list, whatever method packed it (LH1DIZ.LZH: -lh1-,
# which libarchive does not decode). Skipped when the folder is absent.
source "$(dirname -- "${BASH_SOURCE[0]}")/testlib.bash"
source "$(dirname -- "${BASH_SOURCE[0]}")/run_lib.bash"
: "${VORTANEX:?VORTANEX must name the vortanex binary}"
skip_without lsar unar unzip lhasa python3
here=$(cd -- "$(dirname -- "${BASH_SOURCE[0]}")" && pwd)
shared=$here/../../../shared/archives
if [[ ! -d $shared ]]; then
  printf 'SKIP: %s is absent\n' "$shared"
  exit 77
fi

# The uploads keep the archive's name with the extension the plug-in knows the format by.
new_board
names=()
declare -A description=()
for original in "$shared"/*; do
  base=$(basename -- "$original")
  case ${base,,} in
    *.zip) extension=ZIP ;;
    *.lzh | *.lha) extension=LZH ;;
    *.rar) extension=RAR ;;
    *) continue ;;
  esac
  # The member a FILE_ID.DIZ, else a DESC.SDI, by its base name (case-blind) in lsar's listing.
  listing=$(lsar -- "$original" 2>/dev/null | tail -n +2)
  wanted=
  for file in FILE_ID.DIZ DESC.SDI; do
    if printf '%s\n' "$listing" | grep -qiE "(^|[/\\])$file\$"; then
      wanted=$file
      break
    fi
  done
  [[ -n $wanted ]] || continue
  name=$(printf '%s' "${base%.*}" | tr -c 'A-Za-z0-9_\n-' '_' | tr '[:lower:]' '[:upper:]' | cut -c1-8).$extension
  cp -- "$original" "$uploads/$name"
  # What the format's own tool unpacks is what the entry must hold.
  reference=$scratch/reference/$name
  mkdir -p -- "$reference"
  unar -q -f -D -o "$reference" -- "$original" >/dev/null 2>&1 || true
  found=$(find "$reference" -type f -iname "$wanted" | head -1)
  if [[ -z $found ]]; then
    fail "$base: unar did not unpack its $wanted"
    continue
  fi
  description[$name]=$found
  names+=("$name")
done
if ((${#names[@]} == 0)); then
  fail "no archive in $shared holds a FILE_ID.DIZ or a DESC.SDI (LH1DIZ.LZH should)"
  finish
fi
expect_present "LH1DIZ.LZH is among the uploads" "$uploads/LH1DIZ.LZH"

upload_list "${names[@]}"
run_board $'\r'
expect_status "real archives with a description" 0
for name in "${names[@]}"; do
  entry "$name" "${description[$name]}"
done >"$scratch/expected.bbs"
expect_same "real archives with a description: each one's is imported" "$uploads/FILES.BBS" "$scratch/expected.bbs"
expect_tree "real archives with a description: the work directory is empty again" "$board/WORK"

finish
