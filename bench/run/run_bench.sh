#!/usr/bin/env bash
# bench/run/run_bench.sh - what a whole vortanex run costs per upload, against a sysop's own loop.
#
#   run_bench.sh VORTANEX ADAPTERS MAKE_ARCHIVE [ROUNDS] [FORMATS]
#
# For each format (default: zip arj rar lzh) it makes 99 uploads, each with a FILE_ID.DIZ and a
# 30,000-byte program, on a temporary board. Each round times, in the same run:
#   - one vortanex run over the board: upload list, title screens, 99 extractions through the
#     host (the adapter for the format on drive T:), 99 imports into the files list;
#   - the anchor: a sysop's shell loop with the format's usual Linux tool that extracts the two
#     description files of each upload into a work directory, appends FILE_ID.DIZ to a list
#     and removes it (ZIP: unzip -o -j -C -qq X.ZIP FILE_ID.DIZ DESC.SDI -d WORK; ARJ: arj e;
#     RAR: unar, since Debian's main archive has no unrar; LZH: lhasa);
#   - the extraction program alone, started 99 times from a shell loop (what the host and the
#     plug-in add is the difference to the run).
# Prints the medians over the rounds (default 5) of wall and CPU time (user + system of every
# process), per upload, and the ratio run / anchor (target for ZIP: at most 1.5).
# MAKE_ARCHIVE (tests/adapters/make_archive) writes the RAR 5 and LZH uploads (members stored).
set -euo pipefail
export LC_ALL=C

usage="usage: run_bench.sh VORTANEX ADAPTERS MAKE_ARCHIVE [ROUNDS] [FORMATS]"
vortanex=${1:?$usage}
adapters=${2:?$usage}
make_archive=${3:?$usage}
rounds=${4:-5}
read -r -a formats <<<"${5:-zip arj rar lzh}"
[[ -x $vortanex && -x $adapters/pkunzip && -x $make_archive ]] || {
  echo "run_bench.sh: $vortanex, $adapters/pkunzip or $make_archive is not executable" >&2
  exit 2
}
vortanex=$(realpath -- "$vortanex") adapters=$(realpath -- "$adapters") make_archive=$(realpath -- "$make_archive")
for tool in zip unzip arj unar lhasa; do
  command -v "$tool" >/dev/null || {
    echo "run_bench.sh: $tool is needed (Debian packages zip unzip arj unar lhasa)" >&2
    exit 2
  }
done

scratch=$(mktemp -d "${TMPDIR:-/tmp}/vortanex-bench.XXXXXX")
[[ -n ${KEEP_BENCH:-} ]] || trap '[[ $BASHPID != "$$" ]] || { rm -rf -- "$scratch"; }' EXIT
count=99

# now - microseconds since the epoch.
now() {
  local t=$EPOCHREALTIME
  printf '%s' "${t/./}"
}

# children_cpu - sets cpu_now to the user + system CPU microseconds of every process this shell
# has waited for (`times`, second line). Called directly, never through $(...), whose subshell
# would have waited for nothing.
children_cpu() {
  local self children
  times >"$scratch/times"
  { read -r self; read -r children; } <"$scratch/times"
  local total=0 part minutes seconds
  for part in $children; do
    [[ $part =~ ^([0-9]+)m([0-9]+)\.([0-9]+)s$ ]] || continue
    minutes=${BASH_REMATCH[1]}
    seconds=${BASH_REMATCH[2]}
    local fraction=${BASH_REMATCH[3]}000000
    total=$((total + (10#$minutes * 60 + 10#$seconds) * 1000000 + 10#${fraction:0:6}))
  done
  cpu_now=$total
}

# make_board FORMAT EXT - the board for one format: 99 uploads NAME01.EXT ... and the INI.
make_board() {
  local format=$1 ext=$2 i name
  board=$scratch/board-$format
  uploads=$board/FILES/UPLOADS
  mkdir -p -- "$board/PB/PEX" "$board/WORK" "$uploads" "$scratch/stage" "$scratch/loop-$format" "$scratch/anchor-$format"
  names=()
  for ((i = 1; i <= count; i++)); do
    name=$(printf 'GAME%02d.%s' "$i" "$ext")
    names+=("$name")
    (
      cd -- "$scratch/stage"
      printf 'GAME %d - benchmark upload\r\nA second line of description.\r\n' "$i" >FILE_ID.DIZ
      head -c 30000 /dev/urandom >GAME.EXE
      rm -f -- "$uploads/$name"
      case $format in
        zip) zip -q -X "$uploads/$name" FILE_ID.DIZ GAME.EXE ;;
        arj) arj a -y -i "$uploads/$name" FILE_ID.DIZ GAME.EXE </dev/null >/dev/null ;;
        rar) "$make_archive" rar5 "$uploads/$name" FILE_ID.DIZ FILE_ID.DIZ GAME.EXE GAME.EXE ;;
        lzh) "$make_archive" lzh1 "$uploads/$name" FILE_ID.DIZ FILE_ID.DIZ GAME.EXE GAME.EXE ;;
      esac
    )
  done
  cat >"$board/PB/PEX/VORTANEX.INI" <<'EOF'
[VORTANEX]
WorkDirectory=C:\WORK\
SystemDirectory=C:\PB\
ARJDirectory=T:\ARJ.EXE
PKUNZIPDirectory=T:\PKUNZIP.EXE
RARDirectory=T:\RAR.EXE
LHADirectory=T:\LHA.EXE
Uploader=Uploaded by:
Scan=0
UploadMultiplier=0
FilesBBSName=FILES.BBS
UpdateFilebase=0
EOF
}

# run_once EXT - one whole vortanex run over a fresh upload list and files list.
run_once() {
  local ext=$1 name
  : >"$board/PB/VORTANEX.LOG"
  for name in "${names[@]}"; do
    printf '1 Bench C:\\FILES\\UPLOADS\\%s %s\r\n' "$name" "$(stat -c %s -- "$uploads/$name")" >>"$board/PB/VORTANEX.LOG"
  done
  rm -f -- "$uploads/FILES.BBS"
  : >"$board/PB/PROBOARD.LOG"
  local start end cpu
  children_cpu
  cpu=$cpu_now
  start=$(now)
  "$vortanex" --drive "C=$board" --pex 'C:\PB\PEX\VORTANEX.PEX' --log "$board/PB/PROBOARD.LOG" \
    --user Bench --charset cp437 --tools "$adapters" </dev/null >/dev/null 2>"$scratch/run.err"
  end=$(now)
  children_cpu
  cpu=$((cpu_now - cpu))
  local entries
  entries=$(grep -c "^GAME[0-9][0-9]\\.$ext GAME " "$uploads/FILES.BBS" || true)
  if ((entries != count)); then
    echo "run_bench.sh: the $ext run described $entries of $count uploads" >&2
    cat "$scratch/run.err" >&2
    exit 1
  fi
  printf '%s %s' "$((end - start))" "$cpu"
}

# loop_once FORMAT - the extraction program alone, 99 times from a shell loop.
loop_once() {
  local format=$1 name start end cpu dir=$scratch/loop-$format
  children_cpu
  cpu=$cpu_now
  start=$(now)
  for name in "${names[@]}"; do
    case $format in
      zip) "$adapters/pkunzip" "$uploads/$name" FILE_ID.DIZ DESC.SDI "$dir/" ;;
      arj) "$adapters/arj" X "$uploads/$name" "$dir/" FILE_ID.DIZ DESC.SDI ;;
      rar) "$adapters/rar" X -c- -ems- -std -dh -y -bw "$uploads/$name" "$dir/" FILE_ID.DIZ DESC.SDI ;;
      lzh) "$adapters/lha" E "$uploads/$name" "$dir/" FILE_ID.DIZ DESC.SDI ;;
    esac </dev/null >/dev/null || true
  done
  end=$(now)
  children_cpu
  cpu=$((cpu_now - cpu))
  [[ -f $dir/FILE_ID.DIZ ]] || {
    echo "run_bench.sh: the $format loop extracted nothing" >&2
    exit 1
  }
  printf '%s %s' "$((end - start))" "$cpu"
}

# anchor_once FORMAT - the sysop's loop: the format's tool, append FILE_ID.DIZ, remove it.
anchor_once() {
  local format=$1 name start end cpu work=$scratch/anchor-$format diz=FILE_ID.DIZ
  # lhasa gives the names of an MS-DOS archive in lower case, and matches them so.
  [[ $format != lzh ]] || diz=file_id.diz
  : >"$work.list"
  children_cpu
  cpu=$cpu_now
  start=$(now)
  for name in "${names[@]}"; do
    case $format in
      zip) unzip -o -j -C -qq "$uploads/$name" FILE_ID.DIZ DESC.SDI -d "$work" ;;
      arj) arj e -y "$uploads/$name" "$work/" FILE_ID.DIZ DESC.SDI >/dev/null ;;
      rar) unar -q -f -D -o "$work" "$uploads/$name" FILE_ID.DIZ DESC.SDI >/dev/null ;;
      lzh) lhasa eqw="$work" "$uploads/$name" file_id.diz desc.sdi ;;
    esac </dev/null 2>/dev/null || true # no DESC.SDI in the upload: the tools say so
    cat -- "$work/$diz" >>"$work.list"
    rm -f -- "$work/$diz"
  done
  end=$(now)
  children_cpu
  cpu=$((cpu_now - cpu))
  local entries
  entries=$(grep -c '^GAME [0-9]* - benchmark upload' "$work.list" || true)
  ((entries == count)) || {
    echo "run_bench.sh: the $format anchor loop extracted $entries of $count" >&2
    exit 1
  }
  printf '%s %s' "$((end - start))" "$cpu"
}

median() {
  printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : int((v[NR / 2] + v[NR / 2 + 1]) / 2) }'
}

anchor_name() {
  case $1 in
    zip) printf 'unzip -o -j -C -qq loop' ;;
    arj) printf 'arj e loop' ;;
    rar) printf 'unar loop (RAR 5)' ;;
    lzh) printf 'lhasa e loop' ;;
  esac
}

printf 'medians of %d rounds, %d uploads              wall time                CPU time (user + system)\n' "$rounds" "$count"
for format in "${formats[@]}"; do
  ext=${format^^}
  make_board "$format" "$ext"
  # One warm-up of each, then the rounds, rotating which goes first. Wall time is what the
  # caller waits; CPU time is what the work costs, and is much less disturbed by other load.
  run_once "$ext" >/dev/null
  anchor_once "$format" >/dev/null
  loop_once "$format" >/dev/null
  run_wall=() run_cpu=() anchor_wall=() anchor_cpu=() loop_wall=() loop_cpu=()
  orders=("run anchor loop" "anchor loop run" "loop run anchor")
  for ((r = 1; r <= rounds; r++)); do
    for which in ${orders[r % 3]}; do
      case $which in
        run) read -r wall cpu <<<"$(run_once "$ext")"; run_wall+=("$wall") run_cpu+=("$cpu") ;;
        anchor) read -r wall cpu <<<"$(anchor_once "$format")"; anchor_wall+=("$wall") anchor_cpu+=("$cpu") ;;
        loop) read -r wall cpu <<<"$(loop_once "$format")"; loop_wall+=("$wall") loop_cpu+=("$cpu") ;;
      esac
    done
  done
  awk -v f="$ext" -v a="$(anchor_name "$format")" -v n="$count" \
    -v rw="$(median "${run_wall[@]}")" -v rc="$(median "${run_cpu[@]}")" \
    -v aw="$(median "${anchor_wall[@]}")" -v ac="$(median "${anchor_cpu[@]}")" \
    -v lw="$(median "${loop_wall[@]}")" -v lc="$(median "${loop_cpu[@]}")" \
    -v target="$([[ $format == zip ]] && printf '(target: at most 1.5)')" 'BEGIN {
    printf "%-4s vortanex run:                      %8.1f ms (%5.2f ms each)  %8.1f ms (%5.2f ms each)\n", f, rw / 1000, rw / 1000 / n, rc / 1000, rc / 1000 / n
    printf "%-4s anchor, %-30s%8.1f ms (%5.2f ms each)  %8.1f ms (%5.2f ms each)\n", f, a ":", aw / 1000, aw / 1000 / n, ac / 1000, ac / 1000 / n
    printf "%-4s extractor alone, shell loop:       %8.1f ms (%5.2f ms each)  %8.1f ms (%5.2f ms each)\n", f, lw / 1000, lw / 1000 / n, lc / 1000, lc / 1000 / n
    printf "%-4s ratio run / anchor:                %8.3f                     %8.3f   %s\n", f, rw / aw, rc / ac, target
  }'
done
