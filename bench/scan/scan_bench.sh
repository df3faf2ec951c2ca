#!/usr/bin/env bash
# bench/scan/scan_bench.sh - the virus scan of a run against ClamAV on its own.
#
#   scan_bench.sh VORTANEX ADAPTERS [ROUNDS] [SIGNATURES] [FORMATS] [MAKE_ARCHIVE]
#
# Makes a harmless ClamAV database of SIGNATURES (default 1,000,000) random signatures, half MD5
# hashes (.hdb), half body patterns (.ndb), and for each format of FORMATS (default zip; arj, rar
# and lzh beside it, RAR 5 and LZH written by MAKE_ARCHIVE, tests/adapters/make_archive) 20
# uploads, each with a FILE_ID.DIZ. Each round times one vortanex run over the board with Scan 1
# (THD ProScan: the thdpro adapter per upload, its clamd started once for the run, then the
# description of each upload by the format's extractor) against the anchor: one clamscan over
# the 20 files plus a sysop's loop with the format's tool (unzip -o -j -C -qq X.ZIP FILE_ID.DIZ
# DESC.SDI -d WORK; arj e; unar; lhasa e; the file appended to a list and removed). Beside them,
# the same run with Scan 0 (the description alone), which shows what the scan itself adds.
# Prints the median of each over the rounds (default 3), every round's figures, and the ratio
# (target for ZIP: at most 1.5).
set -euo pipefail
export LC_ALL=C

usage="usage: scan_bench.sh VORTANEX ADAPTERS [ROUNDS] [SIGNATURES] [FORMATS] [MAKE_ARCHIVE]"
vortanex=${1:?$usage}
adapters=${2:?$usage}
rounds=${3:-3}
signatures=${4:-1000000}
read -r -a formats <<<"${5:-zip}"
make_archive=${6:-}
[[ -z $make_archive ]] || make_archive=$(realpath -- "$make_archive")
[[ -x $vortanex && -x $adapters/thdpro ]] || {
  echo "scan_bench.sh: $vortanex or $adapters/thdpro is not executable" >&2
  exit 2
}
for tool in zip unzip arj unar lhasa clamscan; do
  command -v "$tool" >/dev/null || {
    echo "scan_bench.sh: $tool is needed (Debian packages zip, unzip, arj, unar, lhasa, clamav)" >&2
    exit 2
  }
done
if [[ " ${formats[*]} " == *" rar "* || " ${formats[*]} " == *" lzh "* ]] && [[ ! -x $make_archive ]]; then
  echo "scan_bench.sh: RAR and LZH uploads need MAKE_ARCHIVE (tests/adapters/make_archive)" >&2
  exit 2
fi

scratch=$(mktemp -d "${TMPDIR:-/tmp}/vortanex-scan-bench.XXXXXX")
# The main shell's exit alone: a child forked for a background command takes the EXIT trap
# along until it execs, and a signal in that moment would run the removal there.
trap '[[ $BASHPID != "$$" ]] || { rm -rf -- "$scratch"; }' EXIT
export TMPDIR=$scratch/tmp
board=$scratch/board
uploads=$board/FILES/UPLOADS
mkdir -p -- "$TMPDIR" "$board/PB/PEX" "$board/WORK" "$uploads" "$scratch/stage" "$scratch/loop" "$scratch/db"

# The database: random MD5s with sizes no upload has, and random 16-byte body patterns.
hashes=$((signatures / 2))
patterns=$((signatures - hashes))
head -c $((hashes * 16)) /dev/urandom | od -An -v -tx1 | tr -d ' \n' | fold -w 32 |
  awk '{ printf "%s:%d:Bench.Hash.%d\n", $0, 100 + NR % 900, NR }' >"$scratch/db/bench.hdb"
head -c $((patterns * 16)) /dev/urandom | od -An -v -tx1 | tr -d ' \n' | fold -w 32 |
  awk '{ printf "Bench.Body.%d:0:*:%s\n", NR, $0 }' >"$scratch/db/bench.ndb"
export VORTANEX_CLAMAV_DB=$scratch/db
loaded=$(($(wc -l <"$scratch/db/bench.hdb") + $(wc -l <"$scratch/db/bench.ndb")))

count=20
# make_uploads FORMAT EXT - the board's 20 uploads GAME01.EXT ... of one format.
make_uploads() {
  local format=$1 ext=$2 i name
  rm -rf -- "${uploads:?}"/*
  names=()
  for ((i = 1; i <= count; i++)); do
    name=$(printf 'GAME%02d.%s' "$i" "$ext")
    names+=("$name")
    (
      cd -- "$scratch/stage"
      printf 'GAME %d - benchmark upload\r\nA second line of description.\r\n' "$i" >FILE_ID.DIZ
      head -c 30000 /dev/urandom >GAME.EXE
      case $format in
        zip) zip -q -X "$uploads/$name" FILE_ID.DIZ GAME.EXE ;;
        arj) arj a -y -i "$uploads/$name" FILE_ID.DIZ GAME.EXE </dev/null >/dev/null ;;
        rar) "$make_archive" rar5 "$uploads/$name" FILE_ID.DIZ FILE_ID.DIZ GAME.EXE GAME.EXE ;;
        lzh) "$make_archive" lzh1 "$uploads/$name" FILE_ID.DIZ FILE_ID.DIZ GAME.EXE GAME.EXE ;;
      esac
    )
  done
}

cat >"$board/PB/PEX/VORTANEX.INI" <<'EOF'
[VORTANEX]
WorkDirectory=C:\WORK\
SystemDirectory=C:\PB\
THDDirectory=T:\
UseTHDPRO=1
SkullchkDirectory=T:\
UseSKULLCHK=0
ArchiveConversion=0
ARJDirectory=T:\ARJ.EXE
PKUNZIPDirectory=T:\PKUNZIP.EXE
RARDirectory=T:\RAR.EXE
LHADirectory=T:\LHA.EXE
Uploader=Uploaded by:
Scan=1
ShowResult=0
UploadMultiplier=0
FilesBBSName=FILES.BBS
UpdateFilebase=0
EOF

now() {
  local t=$EPOCHREALTIME
  printf '%s' "${t/./}"
}

# run_once [SCAN] - one whole vortanex run (scan, unless SCAN is 0, and description of the 20
# uploads); microseconds.
run_once() {
  local scan=${1:-1} name start end
  sed -i "s/^Scan=.*/Scan=$scan/" "$board/PB/PEX/VORTANEX.INI"
  : >"$board/PB/VORTANEX.LOG"
  for name in "${names[@]}"; do
    printf '1 Bench C:\\FILES\\UPLOADS\\%s %s\r\n' "$name" "$(stat -c %s -- "$uploads/$name")" >>"$board/PB/VORTANEX.LOG"
  done
  rm -f -- "$uploads/FILES.BBS"
  : >"$board/PB/PROBOARD.LOG"
  start=$(now)
  "$vortanex" --drive "C=$board" --pex 'C:\PB\PEX\VORTANEX.PEX' --log "$board/PB/PROBOARD.LOG" \
    --user Bench --charset cp437 --tools "$adapters" </dev/null >/dev/null 2>"$scratch/run.err"
  end=$(now)
  local entries
  entries=$(grep -c "^GAME[0-9][0-9]\\.$ext GAME " "$uploads/FILES.BBS" || true)
  if ((entries != count)) || grep -q 'Failed' "$uploads/FILES.BBS"; then
    echo "scan_bench.sh: the run described $entries of $count uploads" >&2
    cat "$scratch/run.err" "$uploads/FILES.BBS" >&2
    exit 1
  fi
  printf '%s' "$((end - start))"
}

# anchor_once - clamscan over the 20 files, then the format's loop; microseconds.
anchor_once() {
  local name start end status=0 work=$scratch/loop diz=FILE_ID.DIZ
  # lhasa gives the names of an MS-DOS archive in lower case, and matches them so.
  [[ $format != lzh ]] || diz=file_id.diz
  start=$(now)
  clamscan --no-summary --database="$scratch/db" -- "${names[@]/#/$uploads/}" >"$scratch/clamscan.out" 2>&1 || status=$?
  : >"$scratch/loop.bbs"
  for name in "${names[@]}"; do
    case $format in
      zip) unzip -o -j -C -qq "$uploads/$name" FILE_ID.DIZ DESC.SDI -d "$work" ;;
      arj) arj e -y "$uploads/$name" "$work/" FILE_ID.DIZ DESC.SDI >/dev/null ;;
      rar) unar -q -f -D -o "$work" "$uploads/$name" FILE_ID.DIZ DESC.SDI >/dev/null ;;
      lzh) lhasa eqw="$work" "$uploads/$name" file_id.diz desc.sdi ;;
    esac </dev/null 2>/dev/null || true # no DESC.SDI in the upload: the tools say so
    cat -- "$work/$diz" >>"$scratch/loop.bbs"
    rm -f -- "$work/$diz"
  done
  end=$(now)
  if ((status != 0)); then
    echo "scan_bench.sh: clamscan failed (status $status)" >&2
    cat "$scratch/clamscan.out" >&2
    exit 1
  fi
  printf '%s' "$((end - start))"
}

median() {
  printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : int((v[NR / 2] + v[NR / 2 + 1]) / 2) }'
}

tool_of() {
  case $1 in
    zip) printf 'unzips' ;;
    arj) printf 'arj e' ;;
    rar) printf 'unars' ;;
    lzh) printf 'lhasa e' ;;
  esac
}

show() { printf '%s\n' "$@" | awk '{ printf "%.0f ", $1 / 1000 }'; }
printf 'ClamAV database: %d signatures; medians of %d rounds, wall time\n' "$loaded" "$rounds"
for format in "${formats[@]}"; do
  ext=${format^^}
  make_uploads "$format" "$ext"
  # A warm-up of each (the database into the page cache), then the rounds, alternating which
  # goes first.
  run_once >/dev/null
  anchor_once >/dev/null
  runs=() anchors=() describes=()
  for ((r = 1; r <= rounds; r++)); do
    if ((r % 2)); then
      runs+=("$(run_once)")
      anchors+=("$(anchor_once)")
    else
      anchors+=("$(anchor_once)")
      runs+=("$(run_once)")
    fi
    describes+=("$(run_once 0)")
  done
  awk -v rw="$(median "${runs[@]}")" -v aw="$(median "${anchors[@]}")" -v dw="$(median "${describes[@]}")" \
    -v n="$count" -v ext="$ext" -v tool="$(tool_of "$format")" -v target="$([[ $format == zip ]] && printf '(target: at most 1.5)')" 'BEGIN {
    printf "%s: vortanex run, %d uploads, Scan 1:          %9.1f ms\n", ext, n, rw / 1000
    printf "%s: anchor, one clamscan + %d %s (loop): %9.1f ms\n", ext, n, tool, aw / 1000
    printf "%s: ratio run / anchor:                       %9.3f    %s\n", ext, rw / aw, target
    printf "%s: the same run with Scan 0 (description):   %9.1f ms\n", ext, dw / 1000
  }'
  printf '%s: run (ms):      %s\n' "$ext" "$(show "${runs[@]}")"
  printf '%s: anchor (ms):   %s\n' "$ext" "$(show "${anchors[@]}")"
  printf '%s: Scan 0 (ms):   %s\n' "$ext" "$(show "${describes[@]}")"
done
