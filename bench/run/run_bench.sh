#!/usr/bin/env bash
# bench/run/run_bench.sh - what the plug-in and the host add to the extractions of a run.
#
#   run_bench.sh VORTANEX ADAPTERS [ROUNDS]
#
# Makes 99 ZIP uploads, each with a FILE_ID.DIZ, on a temporary board. Each round times one
# vortanex run over the board (upload list, title screens, 99 pkunzip adapter runs through the
# host, 99 imports into the files list) and the same 99 extractions by the pkunzip adapter
# started from a plain shell loop. Prints the median of each over the rounds (default 5), wall
# time and CPU time, per upload, and the ratios run / loop (target: at most 1.10).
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

# children_cpu - sets cpu_now to the user + system CPU microseconds of every process this shell
# has waited for (vortanex and the adapters and tools under it; `times`, second line). Called
# directly, never through $(...), whose subshell would have waited for nothing.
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

# run_once - one whole vortanex run over a fresh upload list and files list; prints microseconds.
run_once() {
  local name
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
  entries=$(grep -c '^GAME[0-9][0-9]\.ZIP GAME ' "$uploads/FILES.BBS" || true)
  if ((entries != count)); then
    echo "run_bench.sh: the run described $entries of $count uploads" >&2
    cat "$scratch/run.err" >&2
    exit 1
  fi
  printf '%s %s' "$((end - start))" "$cpu"
}

# loop_once - the same 99 extractions, the adapter started by the shell; prints microseconds.
loop_once() {
  local name start end cpu
  children_cpu
  cpu=$cpu_now
  start=$(now)
  for name in "${names[@]}"; do
    "$adapters/pkunzip" "$uploads/$name" FILE_ID.DIZ DESC.SDI "$scratch/loop/" </dev/null >/dev/null
  done
  end=$(now)
  children_cpu
  cpu=$((cpu_now - cpu))
  [[ -f $scratch/loop/FILE_ID.DIZ ]] || {
    echo "run_bench.sh: the loop extracted nothing" >&2
    exit 1
  }
  printf '%s %s' "$((end - start))" "$cpu"
}

median() {
  printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : int((v[NR / 2] + v[NR / 2 + 1]) / 2) }'
}

# One warm-up of each, then the rounds, alternating which goes first. Wall time is what the
# caller waits; CPU time (user + system of every process) is what the work costs, and is much
# less disturbed by other load on the machine.
run_once >/dev/null
loop_once >/dev/null
run_wall=() run_cpu=() loop_wall=() loop_cpu=()
for ((r = 1; r <= rounds; r++)); do
  if ((r % 2)); then
    read -r wall cpu <<<"$(run_once)"
    run_wall+=("$wall") run_cpu+=("$cpu")
    read -r wall cpu <<<"$(loop_once)"
    loop_wall+=("$wall") loop_cpu+=("$cpu")
  else
    read -r wall cpu <<<"$(loop_once)"
    loop_wall+=("$wall") loop_cpu+=("$cpu")
    read -r wall cpu <<<"$(run_once)"
    run_wall+=("$wall") run_cpu+=("$cpu")
  fi
done

awk -v rw="$(median "${run_wall[@]}")" -v lw="$(median "${loop_wall[@]}")" \
  -v rc="$(median "${run_cpu[@]}")" -v lc="$(median "${loop_cpu[@]}")" -v n="$count" -v rounds="$rounds" 'BEGIN {
  printf "medians of %d rounds            wall time             CPU time (user + system)\n", rounds
  printf "vortanex run, %d ZIP uploads:  %8.1f ms (%5.2f ms each)  %8.1f ms (%5.2f ms each)\n", n, rw / 1000, rw / 1000 / n, rc / 1000, rc / 1000 / n
  printf "%d extractions, shell loop:    %8.1f ms (%5.2f ms each)  %8.1f ms (%5.2f ms each)\n", n, lw / 1000, lw / 1000 / n, lc / 1000, lc / 1000 / n
  printf "ratio run / loop:               %8.3f                    %8.3f       (target: at most 1.10)\n", rw / lw, rc / lc
}'
show() { printf '%s\n' "$@" | awk '{ printf "%.0f ", $1 / 1000 }'; }
printf 'wall, run (ms):  %s\n' "$(show "${run_wall[@]}")"
printf 'wall, loop (ms): %s\n' "$(show "${loop_wall[@]}")"
printf 'CPU, run (ms):   %s\n' "$(show "${run_cpu[@]}")"
printf 'CPU, loop (ms):  %s\n' "$(show "${loop_cpu[@]}")"
