#!/usr/bin/env bash
# bench/duplicates/run.sh - the duplicate search over a large PROBOARD.LOG: a whole vortanex run
# as a sysop starts it, the search in-process, and grep on the same log, in the same run.
#
#   bench/duplicates/run.sh [MiB ...]      default: 1024
#
# For each size and each of two logs - the generated one (lines of 40 to 80 characters, 0.1 %
# DUPE lines) and one of typical lines (a mark, date, time and a text of 30 to 60 characters, a
# few DUPE lines) - it writes the log as C:\PB\PROBOARD.LOG of a temporary board (a real INI,
# three ZIP uploads with a FILE_ID.DIZ that no DUPE line names and UPL001.ZIP, which the log may
# name), writes it back to the disk and reads it once so that every contender starts from the
# page cache with nothing left to flush, then runs rounds of:
# grep -c -F DUPE on the log, FindDuplicates in-process over the real file layer (99 uploads),
# and the whole vortanex executable over the board (its upload list written just before it,
# --log elsewhere, stdin and stdout on /dev/null), then the same run over an empty log (what the
# uploads, the screens and the start cost). Prints every round, then the medians, each beside
# grep's with the ratio, and the run's peak resident memory (ru_maxrss from wait4: the largest
# of vortanex and the programs it ran). A round whose run did not list the three uploads,
# judged UPL001.ZIP otherwise than the in-process search, or ended with another status than
# that judgement gives (1 when UPL001.ZIP is left out, else 0), is reported and fails the script.
#
# ROUNDS=n rounds per log (default 5). BUILD=dir uses that build tree (default: build-bench,
# configured as a Release build). TMPDIR picks the disk.
set -euo pipefail
export LC_ALL=C
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${BUILD:-$root/build-bench}
rounds=${ROUNDS:-5}
if [[ -z ${BUILD:-} ]]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
cmake --build "$build" -j 8 --target bench_duplicates vortanex vortanex_adapters >/dev/null
bench=$build/bench/duplicates/bench_duplicates
vortanex=$build/vortanex
command -v zip >/dev/null || {
  echo "run.sh: zip is needed to make the uploads (Debian package zip)" >&2
  exit 2
}

sizes=("$@")
[[ ${#sizes[@]} -gt 0 ]] || sizes=(1024)

work=$(mktemp -d "${TMPDIR:-/tmp}/vortanex-bench.XXXXXX")
# The main shell's exit alone: a child forked for a background command takes the EXIT trap
# along until it execs, and a signal in that moment would run the removal there.
trap '[[ $BASHPID != "$$" ]] || { rm -rf -- "$work"; }' EXIT
board=$work/C
mkdir -p "$board/PB/PEX" "$board/WORK" "$board/FILES/UPLOADS" "$work/stage" "$work/SYSTEM"
cat >"$board/PB/PEX/VORTANEX.INI" <<'INI'
[VORTANEX]
WorkDirectory=C:\WORK\
SystemDirectory=C:\PB\
ARJDirectory=T:\ARJ.EXE
PKUNZIPDirectory=T:\PKUNZIP.EXE
RARDirectory=T:\RAR.EXE
LHADirectory=T:\LHA.EXE
Uploader=Uploaded by:
Scan=0
UploadMultiplier=2
FilesBBSName=FILES.BBS
MaxDescription=10
ShowResult=1
UpdateFilebase=0
INI
for name in NEWA NEWB NEWC UPL001; do
  (
    cd -- "$work/stage"
    printf '%s - a benchmark upload\r\nIts second line.\r\n' "$name" >FILE_ID.DIZ
    head -c 20000 /dev/urandom >PROGRAM.EXE
    zip -q -X "$board/FILES/UPLOADS/$name.ZIP" FILE_ID.DIZ PROGRAM.EXE
  )
done
log=$board/PB/PROBOARD.LOG

status=0
for mib in "${sizes[@]}"; do
  free_kib=$(df -Pk "$work" | awk 'NR == 2 { print $4 }')
  if ((free_kib < mib * 1024 + 65536)); then
    echo "not enough space in $work for $mib MiB" >&2
    exit 1
  fi
  for kind in generated typical; do
    echo "== the $kind log of $mib MiB"
    if [[ $kind == generated ]]; then
      "$bench" generate "$log" "$mib"
      target=1.5
    else
      "$bench" generate-typical "$log" "$mib"
      target=3
    fi
    # Written back before the rounds (a fresh gigabyte of dirty pages is otherwise flushed
    # in the middle of one of them), then read once into the page cache.
    sync -- "$log"
    cat -- "$log" >/dev/null
    "$bench" compare "$board" "$vortanex" "$rounds" "the $kind log" "$target" || status=1
    rm -f -- "$log"
  done
done
exit "$status"
