# adapters/lib/describe.bash - pulls the description files FILE_ID.DIZ and DESC.SDI out of an
# archive, flat, into a target directory: the work of the pkunzip, arj, rar and lha adapters.
#
# A member is chosen when its base name (the part after the last '/' or '\') equals one of the two
# names, case-blind; the first such member in the archive wins. Its bytes are written under the
# canonical upper-case name directly in the target directory: no path from inside the archive is
# ever used to write, so "../../x" or "/x" members cannot reach outside the target. Nothing but the
# two description files is ever written to the target; each goes in through a private directory
# inside the target and one rename, and only when the archiver vouched for its checksum.
#
# Exit status: 0 the archive was read (whether or not it held a description file), 1 the archive
# is missing, not of its kind, damaged, or a chosen member failed to unpack, 2 wrong arguments or
# no target directory, 3 a tool is missing, 4 a description file larger than the limit was refused.

# Largest description file taken (bytes); a larger one is refused, never cut.
vx_number_setting VORTANEX_DESCRIPTION_LIMIT 1048576 vx_description_limit

vx_archive=""
vx_target=""
vx_wanted=()
vx_status=0

vx_usage() {
  vx_die 2 "$* (usage: $vx_usage_text)"
}

# vx_take_operands ARCHIVE OPERAND... - the archive, then the target directory (the operand that
# ends with '/', as a DOS path ends with '\') and the names wanted, in any order.
vx_take_operands() {
  (($# >= 1)) || vx_usage "no archive named"
  vx_archive=$1
  shift
  local operand name known
  for operand; do
    if [[ $operand == */ ]]; then
      [[ -z $vx_target ]] || vx_usage "two target directories: $vx_target and $operand"
      vx_target=$operand
      continue
    fi
    case ${operand^^} in
      FILE_ID.DIZ | DESC.SDI) name=${operand^^} ;;
      *) vx_usage "only FILE_ID.DIZ and DESC.SDI are extracted, not $operand" ;;
    esac
    for known in "${vx_wanted[@]}"; do
      [[ $known != "$name" ]] || continue 2
    done
    vx_wanted+=("$name")
  done
  [[ -n $vx_target ]] || vx_usage "no target directory (a directory ends with /)"
  ((${#vx_wanted[@]} > 0)) || vx_usage "no file named to extract"
}

# vx_check_places - the archive must be a readable file and the target an existing directory.
vx_check_places() {
  [[ -d $vx_target ]] || vx_die 2 "target directory $vx_target does not exist"
  [[ -w $vx_target ]] || vx_die 2 "target directory $vx_target is not writable"
  [[ -e $vx_archive ]] || vx_die 1 "archive $vx_archive does not exist"
  [[ -f $vx_archive && -r $vx_archive ]] || vx_die 1 "archive $vx_archive is not a readable file"
}

# vx_is_wanted NAME - true when NAME is one of the files asked for.
vx_is_wanted() {
  local known
  for known in "${vx_wanted[@]}"; do
    [[ $known != "$1" ]] || return 0
  done
  return 1
}

# vx_place FILE NAME - moves FILE (in the private directory) to the target under NAME. A directory
# standing under that name is left alone (and reported), a symbolic link is replaced, not followed.
vx_place() {
  local destination=${vx_target%/}/$2
  if [[ -d $destination && ! -L $destination ]]; then
    vx_warn "$destination is a directory; $2 not written"
    vx_status=1
    return 0
  fi
  if mv -f -T -- "$1" "$destination"; then
    vx_say "  Extracting: $2"
  else
    vx_warn "cannot write $destination"
    vx_status=1
  fi
}

vx_refuse_large() {
  vx_warn "$1 in $vx_archive is larger than $vx_description_limit bytes; not extracted"
  ((vx_status != 0)) || vx_status=4
}

# ----------------------------------------------------------------------------------------------
# ZIP through Info-ZIP unzip: `unzip -Z1` lists the members one per line (control characters
# shown as ^X, so a line is always one member), `unzip -p` writes one member to stdout and checks
# its CRC. Member names are wildcard patterns to unzip, so every special character is escaped.

# vx_zip_pattern NAME - sets vx_pattern to the unzip pattern that matches NAME alone.
vx_zip_pattern() {
  local name=$1 i c
  vx_pattern=""
  for ((i = 0; i < ${#name}; i++)); do
    c=${name:i:1}
    case $c in
      '\' | '*' | '?' | '[' | ']') vx_pattern+="\\$c" ;;
      *) vx_pattern+=$c ;;
    esac
  done
  # A leading dash would be read as a switch: escaped, it matches itself.
  [[ $vx_pattern != -* ]] || vx_pattern="\\$vx_pattern"
}

vx_describe_zip() {
  vx_need unzip
  local input status name base want found=()
  vx_link_input "$vx_archive" in.zip
  input=$vx_input
  status=0
  vx_run unzip -Z1 "$input" >"$vx_work/list" 2>"$vx_work/list.err" || status=$?
  # 1 is a warning only (an empty archive, bytes before the archive): the listing stands.
  if ((status > 1)); then
    vx_warn "$vx_archive is not a readable ZIP archive: $(vx_one_line "$vx_work/list.err" "$status")"
    exit 1
  fi
  declare -A chosen=()
  while IFS= read -r name; do
    [[ -n $name && $name != */ ]] || continue
    base=${name##*[/\\]}
    want=${base^^}
    vx_is_wanted "$want" || continue
    [[ -z ${chosen[$want]:-} ]] || continue
    chosen[$want]=$name
    found+=("$want")
  done <"$vx_work/list"
  for want in "${found[@]}"; do
    vx_zip_take "${chosen[$want]}" "$want" "$input"
  done
}

# vx_zip_take MEMBER NAME INPUT - unpacks one ZIP member, at most the limit plus one byte of it.
vx_zip_take() {
  local member=$1 want=$2 input=$3 out="$vx_work/member.$2"
  vx_zip_pattern "$member"
  local -a codes
  set +e
  # -P with a password no archive uses: an encrypted member fails instead of prompting. (timeout
  # as vx_run does, written out: a function in a pipeline costs a subshell more.)
  timeout -k 5 "$vx_tool_timeout" unzip -p -P vortanex-no-password "$input" "$vx_pattern" 2>"$vx_work/take.err" |
    head -c "$((vx_description_limit + 1))" >"$out"
  codes=("${PIPESTATUS[@]}")
  set -e
  if (($(vx_file_size "$out") > vx_description_limit)); then
    vx_refuse_large "$member"
  elif ((codes[0] > 1 || codes[1] != 0)); then
    # unzip: 0 done, 1 done with a warning; anything else means the member did not come out whole.
    vx_warn "$member in $vx_archive could not be extracted: $(vx_one_line "$vx_work/take.err" "${codes[0]}")"
    vx_status=1
  else
    vx_place "$out" "$want"
  fi
}

# ----------------------------------------------------------------------------------------------
# ARJ, RAR (4 and 5) and LZH through unar: `lsar -j` lists every member with its index, `unar -i`
# unpacks exactly one member by that index, verifying its checksum (unar writes to stdout without
# verifying, so it unpacks into a private directory and the one file it made is taken from there).

# vx_describe_xad KIND FORMAT... - KIND for messages, FORMAT the names lsar may give the format.
vx_describe_xad() {
  local kind=$1
  shift
  vx_need lsar unar
  local input members status tag index size type unsafe encrypted repeated base path format="" listed_error=0
  vx_link_input "$vx_archive" "in.${kind,,}" alone
  input=$vx_input
  status=0
  members=$(vx_run lsar -j -- "$input" 2>"$vx_work/list.err" | awk -f "$vx_lib/lsar_members.awk") || status=$?
  declare -A chosen=() sizes=()
  local found=()
  while IFS=$'\t' read -r tag index size type unsafe encrypted repeated base path; do
    case $tag in
      F) format=$index ;;
      E) listed_error=1 ;;
      M)
        [[ $type == f ]] || continue
        vx_is_wanted "$base" || continue
        [[ -z ${chosen[$base]:-} ]] || continue
        if ((encrypted)); then
          vx_warn "$base in $vx_archive is encrypted; not extracted"
          continue
        fi
        chosen[$base]=$index
        sizes[$base]=$size
        found+=("$base")
        ;;
    esac
  done <<<"$members"
  if [[ -z $format ]]; then
    vx_warn "$vx_archive is not a readable $kind archive"
    exit 1
  fi
  local accepted=0 name
  for name; do
    [[ $format != "$name" ]] || accepted=1
  done
  ((accepted)) || vx_die 1 "$vx_archive is not an $kind archive (it is $format)"
  for base in "${found[@]}"; do
    vx_xad_take "${chosen[$base]}" "${sizes[$base]}" "$base" "$input"
  done
  if ((status != 0 || listed_error)); then
    vx_warn "$vx_archive is damaged: $(vx_one_line "$vx_work/list.err" "$status")"
    vx_status=1
  fi
}

# vx_xad_take INDEX SIZE NAME INPUT - unpacks member INDEX into its own private directory.
vx_xad_take() {
  local index=$1 size=$2 want=$3 input=$4 box="$vx_work/member.$3"
  if ((size > vx_description_limit)); then
    vx_refuse_large "$want"
    return 0
  fi
  mkdir -- "$box"
  local status=0
  vx_run unar -q -f -D -nr -o "$box" -i -- "$input" "$index" >/dev/null 2>"$vx_work/take.err" || status=$?
  local made=()
  mapfile -t -d '' made < <(find "$box" -type f -print0)
  if ((status != 0 || ${#made[@]} != 1)); then
    vx_warn "$want in $vx_archive could not be extracted: $(vx_one_line "$vx_work/take.err" "$status")"
    vx_status=1
  elif (($(vx_file_size "${made[0]}") > vx_description_limit)); then
    vx_refuse_large "$want"
  else
    vx_place "${made[0]}" "$want"
  fi
}

# vx_describe KIND - the whole job once the operands are taken.
vx_describe() {
  vx_check_places
  vx_make_work "$vx_target"
  case $1 in
    zip) vx_describe_zip ;;
    arj) vx_describe_xad ARJ ARJ ;;
    rar) vx_describe_xad RAR RAR "RAR 5" ;;
    lzh) vx_describe_xad LZH LZH ;;
  esac
  exit "$vx_status"
}
