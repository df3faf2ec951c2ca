# adapters/scan/scan.bash - the virus and integrity scanner behind the thdpro and skullchk adapters,
# with the archive conversion their switches ask for.
#
# vx_scan FILE [TARGET] checks one upload:
#   1. an archive (by its extension, case-blind: .ZIP .ARJ .RAR .LZH .LHA) must be one whole
#      volume; it is then read member by member by vortanex-scan, each member scanned as it
#      comes out: a ZIP, RAR or LZH in-process (libarchive: every checksum verified); an ARJ,
#      and a ZIP or LZH of a method or header libarchive does not read, tested whole with the
#      format's own tool (arj t, unzip -t, lhasa t) and unpacked one member at a time by it; a
#      RAR libarchive cannot decode is tested with lsar, listed with lsar and unpacked into a
#      private directory by unar;
#   2. ClamAV's clamd scans the upload and the members (vortanex-scan finds the system's clamd
#      or the one private to the run, and starts that on first need: the database is loaded
#      once per run);
#   3. when TARGET (zip, arj, rar or lzh) names another format, the members are unpacked
#      (by vortanex-scan, as above; such a RAR's by unar) and packed again in that format beside the upload (same stem, extension ZIP, ARJ, RAR or
#      LZH), the new archive is tested and compared with the members, and only then is the
#      original removed.
# A file that is not an archive is only virus-scanned. However the adapter ends (also by
# SIGTERM, SIGINT or SIGHUP) the tool it is running is killed and its private directories go.
#
# Exit status: 0 the file is clean and whole; 1 it carries a virus or failed the integrity test;
# 2 wrong arguments or no such file; 3 the scan could not run (no clamd, no usable virus
# database, a tool missing, more member bytes than the scan limit, no room or an I/O error for
# its private files, an upload it may not read, any step that failed unexpectedly). The host
# reports 3 as "not scanned", never as a virus (adapters/README.md). Every status but 0 fails the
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
vx_scan_pid=""
vx_scan_group=0
vx_input=""
vx_scan_unpack_problem=""

# vx_kind_of NAME - sets vx_scan_kind to zip, arj, rar or lzh from the file name's extension, or
# to nothing.
vx_kind_of() {
  local extension=${1##*.}
  vx_scan_kind=""
  [[ $1 == *.* ]] || return 0
  case ${extension^^} in
    ZIP) vx_scan_kind=zip ;;
    ARJ) vx_scan_kind=arj ;;
    RAR) vx_scan_kind=rar ;;
    LZH | LHA) vx_scan_kind=lzh ;;
  esac
}

# ----------------------------------------------------------------------------------------------
# Running tools so that a signal to the adapter takes them with it. A tool runs in the
# background and the adapter waits for it, so a trapped signal is handled at once (bash would
# otherwise wait for the tool first); timeout puts the tool in a process group of its own,
# which the handler kills as a whole.

# vx_scan_run [-C DIR] TOOL ARGS... - runs a tool (in DIR) under the time limit.
vx_scan_run() {
  local dir=.
  if [[ $1 == -C ]]; then
    dir=$2
    shift 2
  fi
  (cd -- "$dir" && exec timeout -k 5 "$vx_tool_timeout" "$@") &
  vx_scan_await 1
}

# vx_scan_tool ARGS... - runs vortanex-scan (its own time limits; it stops the clamd it
# started when it is ended by a signal).
vx_scan_tool() {
  "$vx_lib/vortanex-scan" "$@" &
  vx_scan_await 0
}

# vx_scan_await GROUP - waits for the tool just started in the background, which the signal
# handler stops meanwhile (GROUP 1: its whole process group); the tool's exit status.
vx_scan_await() {
  vx_scan_pid=$!
  vx_scan_group=$1
  local status=0
  wait "$vx_scan_pid" || status=$?
  vx_scan_pid=""
  return "$status"
}

# vx_scan_abort STATUS - the handler of TERM, INT and HUP: the running tool is stopped, the
# EXIT trap removes the private directories.
vx_scan_abort() {
  trap '' TERM INT HUP
  if [[ -n $vx_scan_pid ]]; then
    if ((vx_scan_group)); then
      kill -KILL -- "-$vx_scan_pid" 2>/dev/null || true
      kill -KILL "$vx_scan_pid" 2>/dev/null || true
    else
      kill -TERM "$vx_scan_pid" 2>/dev/null || true
    fi
    wait "$vx_scan_pid" 2>/dev/null || true
  fi
  exit "$1"
}

# vx_scan_step_failed STATUS - the ERR trap: a step that failed unexpectedly (no room for a
# private file, an I/O error) is a scan that could not run, never a verdict on the upload.
vx_scan_step_failed() {
  trap - ERR
  vx_warn "$vx_scan_file cannot be scanned: a step of the scan failed (exit status $1)"
  exit 3
}

vx_scan_traps() {
  trap vx_scan_cleanup EXIT
  trap 'vx_scan_abort 129' HUP
  trap 'vx_scan_abort 130' INT
  trap 'vx_scan_abort 143' TERM
}

# vx_run_alive - true when the run that started this scan still lives: VORTANEX_RUN_DIR names
# vx-run.PID-START and that process still started at START (a scanner started on its own, with
# no run named, is its own run). A scanner whose host was killed outright changes no upload: the
# next run may be finishing the batch with the original.
vx_run_alive() {
  local dir=${VORTANEX_RUN_DIR:-} line
  [[ -n $dir ]] || return 0
  [[ ${dir##*/} =~ ^vx-run\.([0-9]+)-([0-9]+)$ ]] || return 1
  local pid=${BASH_REMATCH[1]} start=${BASH_REMATCH[2]}
  { IFS= read -r line </proc/"$pid"/stat; } 2>/dev/null || return 1
  local -a fields
  read -r -a fields <<<"${line##*) }"
  [[ ${fields[19]:-} == "$start" && ${fields[0]:-} != Z ]]
}

# vx_run_directory - sets vx_value to the run directory VORTANEX_RUN_DIR names when its run is
# alive (vx-run.PID-START: that process still started at START) and the directory is ours, made
# when missing; else to nothing.
vx_run_directory() {
  vx_value=""
  local dir=${VORTANEX_RUN_DIR:-} line
  [[ $dir == /* && ${dir##*/} =~ ^vx-run\.([0-9]+)-([0-9]+)$ ]] || return 0
  local pid=${BASH_REMATCH[1]} start=${BASH_REMATCH[2]}
  { IFS= read -r line </proc/"$pid"/stat; } 2>/dev/null || return 0
  local -a fields
  read -r -a fields <<<"${line##*) }"
  [[ ${fields[19]:-} == "$start" ]] || return 0
  [[ -d $dir ]] || mkdir -m 0700 -- "$dir" 2>/dev/null || [[ -d $dir ]] || return 0
  [[ -d $dir && ! -L $dir && -O $dir ]] || return 0
  vx_value=$dir
}

# vx_scan_work - the private work directory (made only where one is needed): inside the run's
# directory when there is one, so that the run's end removes it even after the adapter was
# killed outright; else under $TMPDIR.
vx_scan_work() {
  [[ -z $vx_work ]] || return 0
  vx_run_directory
  vx_make_work "${vx_value:-${TMPDIR:-/tmp}}"
  vx_scan_traps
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

# vx_integrity INPUT - tests a RAR libarchive cannot decode with lsar (vortanex-scan tests every
# other archive itself, with libarchive or the format's own tool).
vx_integrity() {
  local input=$1 status=0
  vx_need lsar
  vx_scan_run lsar -t -- "$input" >"$vx_work/test.out" 2>&1 || status=$?
  ((status == 0)) || vx_scan_fail "the archive failed its integrity test ($(vx_one_line "$vx_work/test.out" "$status"))"
}

# vx_format_matches NAME - true when NAME is what lsar calls a RAR archive (RAR 4 or RAR 5).
vx_format_matches() {
  [[ $1 == RAR || $1 == "RAR 5" ]]
}

# vx_unpack INPUT - lists the members of a RAR libarchive cannot decode (lsar) and unpacks them all
# into vx_scan_tree (unar). A member that would land outside the tree, a link or device, an
# encrypted member, or more bytes than the limit VORTANEX_SCAN_LIMIT (default 1 GiB) fail the
# upload: such an archive cannot be checked.
vx_unpack() {
  local input=$1 members status=0 tag index size type unsafe encrypted repeated base path
  local format="" files=0 total=0 limit repeats=0
  local -A single=()
  vx_scan_paths=()
  vx_number_setting VORTANEX_SCAN_LIMIT 1073741824 limit
  vx_need lsar unar
  vx_scan_run lsar -j -- "$input" >"$vx_work/list.json" 2>"$vx_work/list.err" || status=$?
  members=$(awk -f "$vx_lib/lsar_members.awk" "$vx_work/list.json") || status=$?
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
  vx_scan_run unar -q -f -D -nr -o "$vx_scan_tree" -- "$input" >/dev/null 2>"$vx_work/unpack.err" || status=$?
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
  vx_scan_run unar -q -f -D -nr -o "$box" -i -- "$1" "$2" >/dev/null 2>"$vx_work/unpack.err" || status=$?
  ((status == 0)) || vx_scan_fail "the archive cannot be unpacked ($(vx_one_line "$vx_work/unpack.err" "$status"))"
  vx_check_unpacked "$box"
  (($(find "$box" -type f -printf x | wc -c) == 1)) || vx_scan_fail "member $2 did not unpack"
  vx_scan_singles+=("$box")
}

# ----------------------------------------------------------------------------------------------
# 2. The virus scan, by vortanex-scan through clamd.

# vx_scanner_options - the settings vortanex-scan is given, in vx_scanner (an array).
vx_scanner_options() {
  vx_scanner=(--program "$vx_program" --name "$vx_scan_file" --timeout "$vx_tool_timeout")
  vx_setting VORTANEX_CLAMAV_DB
  if [[ -n $vx_value ]]; then
    [[ -e $vx_value ]] || vx_cannot_scan "the virus database $vx_value does not exist"
    vx_scanner+=(--database "$vx_value")
  fi
  vx_setting VORTANEX_CLAMD_SOCKET
  [[ -z $vx_value ]] || vx_scanner+=(--clamd-socket "$vx_value")
  vx_setting VORTANEX_CLAMD
  [[ -z $vx_value ]] || vx_scanner+=(--clamd "$vx_value")
  local limit
  vx_number_setting VORTANEX_SCAN_LIMIT 1073741824 limit
  vx_scanner+=(--limit "$limit")
  [[ -x $vx_lib/vortanex-scan ]] || vx_cannot_scan "$vx_lib/vortanex-scan is missing (the adapters are not fully installed)"
}

# vx_virus_scan [ARGS...] - vortanex-scan scan with the settings, ARGS, the upload and, when
# unpacked, the members' directories; ends the adapter unless the file is clean.
vx_virus_scan() {
  local status=0
  local -a targets=("$vx_scan_file")
  if [[ -n $vx_scan_tree ]]; then
    local box
    targets+=("$vx_scan_tree" "$vx_scan_file:")
    for box in "${vx_scan_singles[@]}"; do targets+=("$box" "$vx_scan_file:"); done
  fi
  vx_scan_tool scan "${vx_scanner[@]}" "$@" -- "${targets[@]}" || status=$?
  case $status in
    0) ;;
    1) exit 1 ;;
    5) return 5 ;; # a RAR libarchive cannot decode: lsar and unar read it (vx_scan)
    *) exit 3 ;;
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
      vx_scan_run -C "$vx_scan_tree" zip -q -r -X "$archive" -- . >"$vx_work/pack.out" 2>&1 || status=$?
      ;;
    arj)
      command -v arj >/dev/null 2>&1 || vx_keep "$target" "arj is not installed (Debian package: arj)" || return 1
      # arj 3.10 never finishes on a name that begins with a dot.
      if [[ -n $(find "$vx_scan_tree" -mindepth 1 -name '.*' -print -quit) ]]; then
        vx_keep "$target" "arj cannot store a name that begins with a dot" || return 1
      fi
      vx_scan_run -C "$vx_scan_tree" arj a "$archive" -r -y -i >"$vx_work/pack.out" 2>&1 || status=$?
      ;;
    lzh)
      # jlha (Debian package jlha-utils, a Java program) is the one LZH writer in Debian's main
      # archive; lhasa and unar only read LZH. Header level 1, as DOS LHA 2.x writes.
      command -v jlha >/dev/null 2>&1 ||
        vx_keep "$target" "no installed tool writes LZH archives (lhasa and unar only read them; install jlha-utils)" || return 1
      local -a files=()
      mapfile -t -d '' files < <(cd -- "$vx_scan_tree" && find . -type f -printf '%P\0' | sort -z)
      ((${#files[@]} > 0)) || vx_keep "$target" "the archive holds no file" || return 1
      vx_scan_run -C "$vx_scan_tree" jlha c1q "$archive" "${files[@]}" >"$vx_work/pack.out" 2>&1 || status=$?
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
    zip) vx_scan_run unzip -tqq "$archive" >"$vx_work/retest.out" 2>&1 || status=$? ;;
    arj) vx_scan_run arj t "$archive" -i -y >"$vx_work/retest.out" 2>&1 || status=$? ;;
    lzh) vx_scan_run lhasa t "$archive" >"$vx_work/retest.out" 2>&1 || status=$? ;;
  esac
  ((status == 0)) || vx_keep "$target" "the new archive failed its test ($(vx_one_line "$vx_work/retest.out" "$status"))" || return 1
  local members tag index size type rest files=0 total=0 tree_files tree_total
  status=0
  vx_scan_run lsar -j -- "$archive" >"$vx_work/relist.json" 2>/dev/null || status=$?
  ((status == 0)) || vx_keep "$target" "the new archive cannot be listed" || return 1
  members=$(awk -f "$vx_lib/lsar_members.awk" "$vx_work/relist.json") || vx_keep "$target" "the new archive cannot be listed" || return 1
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
  [[ -z $vx_scan_unpack_problem ]] || vx_keep "$target" "$vx_scan_unpack_problem" || return 0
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
  # Publish without replacing anything that appeared meanwhile, then let the original go; only
  # while the run that asked for the conversion lives.
  vx_run_alive || vx_keep "$target" "the run that started the scan has ended" || return 0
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
  [[ -f $vx_scan_file ]] || vx_die 2 "$vx_scan_file is not a file"
  # A file the scanner may not read is the host's fault, not the upload's: not scanned.
  [[ -r $vx_scan_file ]] || vx_cannot_scan "the file cannot be read"
  vx_kind_of "${vx_scan_file##*/}"
  vx_scan_traps
  set -E
  trap 'vx_scan_step_failed $?' ERR
  vx_scanner_options
  local input status=0
  case $vx_scan_kind in
    zip | arj | rar | lzh)
      # Volume, integrity and every member checked and scanned by vortanex-scan: in-process
      # with libarchive, or member by member with the format's own tool.
      vx_virus_scan --archive "$vx_scan_kind" || status=$?
      if ((status == 5)); then
        # A RAR libarchive cannot decode (RAR 1.5, 2.0; a member it decodes wrongly): lsar
        # tests it, unar unpacks it into the private directory, and the members are scanned there.
        vx_scan_work
        vx_link_input "$vx_scan_file" "in.$vx_scan_kind" alone
        input=$vx_input
        vx_integrity "$input"
        vx_unpack "$input"
        vx_virus_scan
      elif [[ -n $target && $target != "$vx_scan_kind" ]]; then
        # The members on disk, for packing them again (written by vortanex-scan as well).
        vx_scan_work
        vx_scan_tree=$vx_work/tree
        mkdir -- "$vx_scan_tree"
        vx_scan_tool unpack "${vx_scanner[@]}" --archive "$vx_scan_kind" -- "$vx_scan_file" "$vx_scan_tree" \
          >"$vx_work/unpack.out" 2>&1 || status=$?
        if ((status == 0)); then
          mapfile -t vx_scan_paths < <(cd -- "$vx_scan_tree" && find . -type f -printf '%P\n')
        else
          vx_scan_unpack_problem=$(vx_one_line "$vx_work/unpack.out" "$status")
        fi
      fi
      ;;
    *) vx_virus_scan ;;
  esac
  vx_say "$vx_scan_file: clean"
  vx_convert "$target"
  exit 0
}
