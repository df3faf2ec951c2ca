# adapters/lib/scan.bash - the virus and integrity scanner behind the thdpro and skullchk adapters,
# with the archive conversion their switches ask for.
#
# vx_scan FILE [TARGET] checks one upload:
#   1. an archive (by its extension, case-blind: .ZIP .ARJ .RAR .LZH .LHA) is tested whole with
#      its own tool (unzip -t, arj t, lsar -t, lhasa t), listed, and unpacked into a private
#      directory so that ClamAV sees every member even of formats it cannot open itself;
#   2. ClamAV's clamscan scans the upload and the unpacked members;
#   3. when TARGET (zip, arj, rar or lzh) names another format, the members are packed again in
#      that format beside the upload (same stem, extension ZIP, ARJ, RAR or LZH), the new archive
#      is tested and compared with the members, and only then is the original removed.
# A file that is not an archive is only virus-scanned.
#
# Exit status: 0 the file is clean and whole; 1 it carries a virus or failed the integrity test;
# 2 wrong arguments or no such file; 3 the scan could not run (no clamscan, no usable virus
# database, a tool missing, more member bytes than the scan limit). Every status but 0 fails the
# upload: a scan that cannot run never passes a file. A conversion that cannot be done (no tool
# writes the target format, a file of the new name already exists, the new archive does not test
# good) leaves the original as it is, says so on stderr and does not change the exit status.

vx_scan_file=""
vx_scan_kind=""
vx_scan_tree=""
vx_scan_repeated=0
vx_scan_paths=()
vx_scan_singles=()
vx_scan_stage=""

# vx_kind_of NAME - zip, arj, rar or lzh from the file name's extension, or nothing.
vx_kind_of() {
  local extension=${1##*.}
  [[ $1 == *.* ]] || return 0
  case ${extension^^} in
    ZIP) printf zip ;;
    ARJ) printf arj ;;
    RAR) printf rar ;;
    LZH | LHA) printf lzh ;;
  esac
}

vx_scan_fail() {
  vx_say "$vx_scan_file: failed: $*"
  vx_die 1 "$vx_scan_file: $*"
}

vx_cannot_scan() {
  vx_say "$vx_scan_file: not scanned: $*"
  vx_die 3 "$vx_scan_file cannot be scanned: $*"
}

# ----------------------------------------------------------------------------------------------
# 1. Integrity, listing and unpacking.

# vx_integrity INPUT - tests the archive with the tool of its format.
vx_integrity() {
  local input=$1 status=0
  case $vx_scan_kind in
    zip)
      vx_need unzip
      # -P: an encrypted member fails the test instead of asking for a password.
      vx_run unzip -tqq -P vortanex-no-password "$input" >"$vx_work/test.out" 2>&1 || status=$?
      ;;
    arj)
      vx_need arj
      vx_run arj t "$input" -i -y >"$vx_work/test.out" 2>&1 || status=$?
      ;;
    rar)
      vx_need lsar
      vx_run lsar -t -- "$input" >"$vx_work/test.out" 2>&1 || status=$?
      ;;
    lzh)
      vx_need lhasa
      vx_run lhasa t "$input" >"$vx_work/test.out" 2>&1 || status=$?
      ;;
  esac
  ((status == 0)) || vx_scan_fail "the archive failed its integrity test ($(vx_one_line "$vx_work/test.out" "$status"))"
}

# vx_format_matches NAME - true when NAME is what lsar calls the upload's format.
vx_format_matches() {
  case $vx_scan_kind:$1 in
    zip:Zip | arj:ARJ | rar:RAR | "rar:RAR 5" | lzh:LZH) return 0 ;;
  esac
  return 1
}

# vx_unpack INPUT - lists the members and unpacks them all into vx_scan_tree. A member that would
# land outside the tree, a link or device, an encrypted member, or more bytes than the limit
# VORTANEX_SCAN_LIMIT (default 1 GiB) fail the upload: such an archive cannot be checked.
vx_unpack() {
  local input=$1 members status=0 tag index size type unsafe encrypted repeated base path
  local format="" files=0 total=0 limit repeats=0
  local -A single=()
  vx_scan_paths=()
  vx_number_setting VORTANEX_SCAN_LIMIT 1073741824 limit
  vx_need lsar unar
  members=$(vx_run lsar -j -- "$input" 2>"$vx_work/list.err" | awk -f "$vx_lib/lsar_members.awk") || status=$?
  while IFS=$'\t' read -r tag index size type unsafe encrypted repeated base path; do
    case $tag in
      F) format=$index ;;
      E) vx_scan_fail "the archive cannot be listed ($(vx_one_line "$vx_work/list.err"))" ;;
      M)
        ((unsafe == 0)) || vx_scan_fail "a member's path leads outside the archive's directory"
        [[ $type == f || $type == d ]] || vx_scan_fail "the archive holds a link or device member"
        ((encrypted == 0)) || vx_scan_fail "the archive holds an encrypted member, which cannot be scanned"
        if ((repeated != 0)) && [[ $type == f ]]; then
          # Unpacked together, members of one path overwrite each other: each of them is
          # unpacked alone as well (the earlier one and this one), so that every one is scanned.
          vx_scan_repeated=1
          repeats=$((repeats + 1))
          single[$((repeated - 1))]=1
          single[$index]=1
        fi
        if [[ $type == f ]]; then
          files=$((files + 1))
          total=$((total + size))
          vx_scan_paths+=("$path")
        fi
        ;;
    esac
  done <<<"$members"
  ((status == 0)) || vx_scan_fail "the archive cannot be listed ($(vx_one_line "$vx_work/list.err" "$status"))"
  vx_format_matches "$format" || vx_scan_fail "the file is not a ${vx_scan_kind^^} archive (it is ${format:-unknown})"
  ((total <= limit)) || vx_cannot_scan "its members hold $total bytes, more than the limit of $limit"
  vx_scan_tree=$vx_work/tree
  mkdir -- "$vx_scan_tree"
  status=0
  vx_run unar -q -f -D -nr -o "$vx_scan_tree" -- "$input" >/dev/null 2>"$vx_work/unpack.err" || status=$?
  ((status == 0)) || vx_scan_fail "the archive cannot be unpacked ($(vx_one_line "$vx_work/unpack.err" "$status"))"
  vx_check_unpacked "$vx_scan_tree"
  local made
  made=$(find "$vx_scan_tree" -type f -printf x | wc -c)
  ((made == files - repeats)) || vx_scan_fail "$files members are listed but $made were unpacked"
  for index in "${!single[@]}"; do
    vx_unpack_single "$input" "$index"
  done
}

# vx_check_unpacked DIR - what unar made is readable and holds only files and directories.
vx_check_unpacked() {
  # Members stored without read permission must still be scanned and packed again.
  chmod -R u+rwX -- "$1"
  if [[ -n $(find "$1" ! -type f ! -type d -print -quit) ]]; then
    vx_scan_fail "unpacking made a link or device"
  fi
}

# vx_unpack_single INPUT INDEX - one member alone, into a box of its own that is scanned too.
vx_unpack_single() {
  local box="$vx_work/single.$2" status=0
  mkdir -- "$box"
  vx_run unar -q -f -D -nr -o "$box" -i -- "$1" "$2" >/dev/null 2>"$vx_work/unpack.err" || status=$?
  ((status == 0)) || vx_scan_fail "the archive cannot be unpacked ($(vx_one_line "$vx_work/unpack.err" "$status"))"
  vx_check_unpacked "$box"
  (($(find "$box" -type f -printf x | wc -c) == 1)) || vx_scan_fail "member $2 did not unpack"
  vx_scan_singles+=("$box")
}

# ----------------------------------------------------------------------------------------------
# 2. The virus scan.

vx_virus_scan() {
  command -v clamscan >/dev/null 2>&1 || vx_cannot_scan "clamscan is not installed (Debian package: clamav)"
  local db options=(--no-summary --stdout --recursive --alert-exceeds-max=yes --alert-encrypted=yes)
  vx_setting VORTANEX_CLAMAV_DB
  db=$vx_value
  if [[ -n $db ]]; then
    [[ -e $db ]] || vx_cannot_scan "the virus database $db does not exist"
    options+=("--database=$db")
  fi
  local targets=("$vx_scan_file") status=0
  [[ -z $vx_scan_tree ]] || targets+=("$vx_scan_tree" "${vx_scan_singles[@]}")
  vx_run clamscan "${options[@]}" -- "${targets[@]}" >"$vx_work/scan.out" 2>"$vx_work/scan.err" || status=$?
  # Report the findings under the upload's own name, not the private directory's.
  local line
  while IFS= read -r line; do
    [[ $line == *" FOUND" ]] || continue
    [[ -z $vx_scan_tree ]] || line=${line/#"$vx_scan_tree/"/$vx_scan_file:}
    [[ $line != "$vx_work/single."* ]] || line=$vx_scan_file:${line#"$vx_work"/single.*/}
    vx_say "$line"
  done <"$vx_work/scan.out"
  case $status in
    0) ;;
    1) vx_scan_fail "a virus was found" ;;
    *) vx_cannot_scan "clamscan could not run (status $status: $(vx_one_line "$vx_work/scan.err"))" ;;
  esac
}

# ----------------------------------------------------------------------------------------------
# 3. The conversion. Each step that cannot be done says why and leaves the upload as it is.

vx_keep() {
  vx_warn "$vx_scan_file not converted to ${1^^}: $2; the upload stays as it is"
  return 1
}

# vx_pack TARGET ARCHIVE - packs the tree into ARCHIVE.
vx_pack() {
  local target=$1 archive=$2 status=0
  case $target in
    zip)
      command -v zip >/dev/null 2>&1 || vx_keep "$target" "zip is not installed (Debian package: zip)" || return 1
      (cd -- "$vx_scan_tree" && vx_run zip -q -r -X "$archive" -- .) >"$vx_work/pack.out" 2>&1 || status=$?
      ;;
    arj)
      command -v arj >/dev/null 2>&1 || vx_keep "$target" "arj is not installed (Debian package: arj)" || return 1
      # arj 3.10 never finishes on a name that begins with a dot.
      if [[ -n $(find "$vx_scan_tree" -mindepth 1 -name '.*' -print -quit) ]]; then
        vx_keep "$target" "arj cannot store a name that begins with a dot" || return 1
      fi
      (cd -- "$vx_scan_tree" && vx_run arj a "$archive" -r -y -i) >"$vx_work/pack.out" 2>&1 || status=$?
      ;;
    lzh)
      # jlha (Debian package jlha-utils, a Java program) is the one LZH writer in Debian's main
      # archive; lhasa and unar only read LZH. Header level 1, as DOS LHA 2.x writes.
      command -v jlha >/dev/null 2>&1 ||
        vx_keep "$target" "no installed tool writes LZH archives (lhasa and unar only read them; install jlha-utils)" || return 1
      local -a files=()
      mapfile -t -d '' files < <(cd -- "$vx_scan_tree" && find . -type f -printf '%P\0' | sort -z)
      ((${#files[@]} > 0)) || vx_keep "$target" "the archive holds no file" || return 1
      (cd -- "$vx_scan_tree" && vx_run jlha c1q "$archive" "${files[@]}") >"$vx_work/pack.out" 2>&1 || status=$?
      ;;
    rar) vx_keep "$target" "no installed tool writes RAR archives (rar is not free software and not in Debian's main archive)" || return 1 ;;
  esac
  ((status == 0)) || vx_keep "$target" "packing failed ($(vx_one_line "$vx_work/pack.out" "$status"))" || return 1
  [[ -f $archive ]] || vx_keep "$target" "the packer made no archive" || return 1
}

# vx_check_new TARGET ARCHIVE - the new archive tests good with its format's tool and holds as
# many files, and as many bytes, as were unpacked.
vx_check_new() {
  local target=$1 archive=$2 status=0
  case $target in
    zip) vx_run unzip -tqq "$archive" >"$vx_work/retest.out" 2>&1 || status=$? ;;
    arj) vx_run arj t "$archive" -i -y >"$vx_work/retest.out" 2>&1 || status=$? ;;
    lzh) vx_run lhasa t "$archive" >"$vx_work/retest.out" 2>&1 || status=$? ;;
  esac
  ((status == 0)) || vx_keep "$target" "the new archive failed its test ($(vx_one_line "$vx_work/retest.out" "$status"))" || return 1
  local members tag index size type rest files=0 total=0 tree_files tree_total
  members=$(vx_run lsar -j -- "$archive" 2>/dev/null | awk -f "$vx_lib/lsar_members.awk") || vx_keep "$target" "the new archive cannot be listed" || return 1
  while IFS=$'\t' read -r tag index size type rest; do
    [[ $tag == M && $type == f ]] || continue
    files=$((files + 1))
    total=$((total + size))
  done <<<"$members"
  tree_files=$(find "$vx_scan_tree" -type f -printf x | wc -c)
  tree_total=$(find "$vx_scan_tree" -type f -printf '%s\n' | awk '{ t += $1 } END { printf "%d", t }')
  if ((files != tree_files || total != tree_total)); then
    vx_keep "$target" "the new archive holds $files files of $total bytes, the original $tree_files of $tree_total" || return 1
  fi
}

# vx_convert TARGET - packs the checked members in TARGET format beside the upload, then removes
# the upload. Returns normally in every case: a conversion never fails the scan.
vx_convert() {
  local target=$1
  [[ -n $target && -n $vx_scan_kind ]] || return 0
  if [[ $target == "$vx_scan_kind" ]]; then
    vx_say "$vx_scan_file: already a ${target^^} archive"
    return 0
  fi
  local extension=${target^^} new
  new=${vx_scan_file%.*}.$extension
  if [[ -e $new || -L $new ]]; then
    vx_keep "$target" "$new already exists" || return 0
  fi
  ((vx_scan_repeated == 0)) || vx_keep "$target" "the archive holds two members of the same name" || return 0
  local path
  for path in "${vx_scan_paths[@]}"; do
    [[ -f $vx_scan_tree/$path ]] || vx_keep "$target" "member $path did not unpack under its own path" || return 0
  done
  local directory
  directory=$(dirname -- "$(vx_absolute "$vx_scan_file")")
  vx_scan_stage=$(mktemp -d -- "$directory/.vortanex-convert.XXXXXX" 2>/dev/null) ||
    vx_keep "$target" "cannot write in $directory" || return 0
  local staged="$vx_scan_stage/NEW.$extension"
  vx_pack "$target" "$staged" || return 0
  vx_check_new "$target" "$staged" || return 0
  # Publish without replacing anything that appeared meanwhile, then let the original go.
  if ! mv -n -T -- "$staged" "$new" || [[ -e $staged ]]; then
    vx_keep "$target" "$new cannot be written or appeared meanwhile" || return 0
  fi
  if ! rm -f -- "$vx_scan_file"; then
    vx_warn "$vx_scan_file converted to $new, but the original cannot be removed"
    return 0
  fi
  vx_say "$vx_scan_file: converted to $new"
}

vx_scan_cleanup() {
  if [[ -n $vx_scan_stage && -d $vx_scan_stage ]]; then
    rm -rf -- "$vx_scan_stage"
  fi
  vx_cleanup
}

# vx_scan FILE [TARGET] - the whole check of one upload; ends the adapter with its exit status.
vx_scan() {
  vx_scan_file=$1
  local target=${2:-}
  [[ -e $vx_scan_file ]] || vx_die 2 "$vx_scan_file does not exist"
  [[ -f $vx_scan_file && -r $vx_scan_file ]] || vx_die 2 "$vx_scan_file is not a readable file"
  vx_scan_kind=$(vx_kind_of "${vx_scan_file##*/}")
  vx_make_work "${TMPDIR:-/tmp}"
  trap vx_scan_cleanup EXIT
  if [[ -n $vx_scan_kind ]]; then
    local input
    vx_link_input "$vx_scan_file" "in.$vx_scan_kind" alone
    input=$vx_input
    vx_integrity "$input"
    vx_unpack "$input"
  fi
  vx_virus_scan
  vx_say "$vx_scan_file: clean"
  vx_convert "$target"
  exit 0
}
