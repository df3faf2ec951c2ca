#!/usr/bin/env bash
# bench/run/run_bench.sh - what the plug-in and the host add to the extractions of a run.
#
#   run_bench.sh VORTANEX ADAPTERS [ROUNDS]
#
# Makes 99 ZIP uploads, each with a FILE_ID.DIZ, on a temporary board. Each round times one
# vortanex run over the board (upload list, title screens, 99 pkunzip adapter runs through the
# host, 99 imports into the files list) and the same 99 extractions by the pkunzip adapter
# started from a plain shell loop. Prints the median of each over the rounds (default 5), per
# upload, and the ratio run / loop (target: at most 1.10).
set -euo pipefail
export LC_ALL=C

vortanex=${1:?usage: run_bench.sh VORTANEX ADAPTERS [ROUNDS]}
adapters=${2:?usage: run_bench.sh VORTANEX ADAPTERS [ROUNDS]}
rounds=${3:-5}
[[ -x $vortanex && -x $adapters/pkunzip ]] || {
  echo "run_bench.sh: $vortanex or $adapters/pkunzip is not executable" >&2
  exit 2
}
command -v zip >/dev/null || {
  echo "run_bench.sh: zip is needed to make the uploads (Debian package zip)" >&2
  exit 2
}

scratch=$(mktemp -d "${TMPDIR:-/tmp}/vortanex-bench.XXXXXX")
trap 'rm -rf -- "$scratch"' EXIT
board=$scratch/board
uploads=$board/FILES/UPLOADS
mkdir -p -- "$board/PB/PEX" "$board/WORK" "$uploads" "$scratch/stage" "$scratch/loop"

count=99
names=()
for ((i = 1; i <= count; i++)); do
  name=$(printf 'GAME%02d.ZIP' "$i")
  names+=("$name")
  (
    cd -- "$scratch/stage"
    printf 'GAME %d - benchmark upload\r\nA second line of description.\r\n' "$i" >FILE_ID.DIZ
    head -c 30000 /dev/urandom >GAME.EXE
    zip -q -X "$uploads/$name" FILE_ID.DIZ GAME.EXE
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

# now - microseconds since the epoch.
now() {
  local t=$EPOCHREALTIME
  printf '%s' "${t/./}"
}

# run_once - one whole vortanex run over a fresh upload list and files list; prints microseconds.
run_once() {
  local name
  : >"$board/PB/VORTANEX.LOG"
  for name in "${names[@]}"; do
    printf '1 Bench C:\\FILES\\UPLOADS\\%s %s\r\n' "$name" "$(stat -c %s -- "$uploads/$name")" >>"$board/PB/VORTANEX.LOG"
  done
  rm -f -- "$uploads/FILES.BBS"
  : >"$board/PB/PROBOARD.LOG"
  local start end
  start=$(now)
  "$vortanex" --drive "C=$board" --pex 'C:\PB\PEX\VORTANEX.PEX' --log "$board/PB/PROBOARD.LOG" \
    --user Bench --charset cp437 --tools "$adapters" </dev/null >/dev/null 2>"$scratch/run.err"
  end=$(now)
  local entries
  entries=$(grep -c '^GAME[0-9][0-9]\.ZIP GAME ' "$uploads/FILES.BBS" || true)
  if ((entries != count)); then
    echo "run_bench.sh: the run described $entries of $count uploads" >&2
    cat "$scratch/run.err" >&2
    exit 1
  fi
  printf '%s' "$((end - start))"
}

# loop_once - the same 99 extractions, the adapter started by the shell; prints microseconds.
loop_once() {
  local name start end
  start=$(now)
  for name in "${names[@]}"; do
    "$adapters/pkunzip" "$uploads/$name" FILE_ID.DIZ DESC.SDI "$scratch/loop/" </dev/null >/dev/null
  done
  end=$(now)
  [[ -f $scratch/loop/FILE_ID.DIZ ]] || {
    echo "run_bench.sh: the loop extracted nothing" >&2
    exit 1
  }
  printf '%s' "$((end - start))"
}

median() {
  printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : int((v[NR / 2] + v[NR / 2 + 1]) / 2) }'
}

# One warm-up of each, then the rounds, alternating which goes first.
run_once >/dev/null
loop_once >/dev/null
runs=()
loops=()
for ((r = 1; r <= rounds; r++)); do
  if ((r % 2)); then
    runs+=("$(run_once)")
    loops+=("$(loop_once)")
  else
    loops+=("$(loop_once)")
    runs+=("$(run_once)")
  fi
done

run_us=$(median "${runs[@]}")
loop_us=$(median "${loops[@]}")
awk -v run="$run_us" -v loop="$loop_us" -v n="$count" -v rounds="$rounds" 'BEGIN {
  printf "vortanex run over %d ZIP uploads:      %8.1f ms  (%.2f ms per upload)\n", n, run / 1000, run / 1000 / n
  printf "the same %d extractions, shell loop:   %8.1f ms  (%.2f ms per upload)\n", n, loop / 1000, loop / 1000 / n
  printf "ratio run / loop:                       %8.3f  (target: at most 1.10; median of %d rounds)\n", run / loop, rounds
}'
printf 'rounds, run (ms):  %s\n' "$(printf '%s\n' "${runs[@]}" | awk '{ printf "%.1f ", $1 / 1000 }')"
printf 'rounds, loop (ms): %s\n' "$(printf '%s\n' "${loops[@]}" | awk '{ printf "%.1f ", $1 / 1000 }')"
