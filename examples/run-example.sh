#!/usr/bin/env bash
# examples/run-example.sh - runs vortanex over the bundled example board.
#
#   examples/run-example.sh [PATH/TO/vortanex]
#
# Copies examples/board/ into a temporary directory that plays drive C:, makes the three
# uploads with zip (GAMES.ZIP with a FILE_ID.DIZ, TOOLS.ZIP without one, OLDDEMO.ZIP which
# PROBOARD.LOG names on a DUPE line) and runs vortanex over them as the caller "Jane Caller",
# the uploads named on its command line (vortanex writes the board's upload list for them).
# The archivers are the adapters on drive T:, which vortanex maps by itself. On a terminal you
# type the description of TOOLS.ZIP yourself; when stdin is not a terminal the caller's keys
# are scripted. At the end the script shows the files list, the log lines the run wrote and
# the run's report. The duplicate makes vortanex exit 1 (an upload not listed), as intended
# here: the script then exits 0. Set KEEP=1 to keep the temporary board.
#
# Without an argument the binary is looked for in ./build and in the build directory beside
# this script's checkout (cmake -S . -B build -G Ninja && cmake --build build).
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(dirname "$here")

die() {
  echo "run-example.sh: $*" >&2
  exit 2
}

vortanex=${1:-}
if [[ -z $vortanex ]]; then
  for candidate in "$PWD/build/vortanex" "$repo/build/vortanex"; do
    if [[ -x $candidate ]]; then
      vortanex=$candidate
      break
    fi
  done
fi
[[ -n $vortanex ]] || die "no vortanex binary in ./build or $repo/build; build it first or give its path"
[[ -x $vortanex && ! -d $vortanex ]] || die "$vortanex is not an executable program"
command -v zip >/dev/null || die "zip is needed to make the uploads (Debian package zip)"
tools=$(dirname -- "$(readlink -f -- "$vortanex")")/adapters
if [[ ! -x $tools/pkunzip && ! -x $(dirname -- "$tools")/lib/vortanex/adapters/pkunzip ]]; then
  echo "run-example.sh: warning: no adapters beside $vortanex; the archives cannot be read" >&2
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/vortanex-example.XXXXXX")
if [[ ${KEEP:-} == 1 ]]; then
  echo "run-example.sh: the board stays in $work" >&2
else
  # The main shell's exit alone: a child forked for a background command takes the EXIT trap
  # along until it execs, and a signal in that moment would run the removal there.
  trap '[[ $BASHPID != "$$" ]] || { rm -rf -- "$work"; }' EXIT
fi
drive=$work/drive
stage=$work/stage
mkdir -p "$drive" "$stage"
cp -R "$here/board/." "$drive/"
mkdir -p "$drive/WORK" "$drive/FILES/UPLOADS"
uploads=$drive/FILES/UPLOADS

# ---- the uploads, made now so that the board holds no binary files
crlf() { printf '%s\r\n' "$@"; }
(
  cd "$stage"
  crlf "MEGA GAMES COLLECTION 1995" "Twelve shareware games for DOS," "VGA and SoundBlaster." >FILE_ID.DIZ
  echo "games" >GAMES.EXE
  zip -q -X "$uploads/GAMES.ZIP" FILE_ID.DIZ GAMES.EXE
  rm -f FILE_ID.DIZ
  echo "tools" >TOOLS.EXE
  crlf "Read me first." >README.TXT
  zip -q -X "$uploads/TOOLS.ZIP" TOOLS.EXE README.TXT
  crlf "Demo of the old game engine" >FILE_ID.DIZ
  echo "demo" >DEMO.EXE
  zip -q -X "$uploads/OLDDEMO.ZIP" FILE_ID.DIZ DEMO.EXE
)

list=$drive/PB/VORTANEX.LOG
log=$drive/PB/PROBOARD.LOG
logStart=$(stat -c %s -- "$log")
report=$work/report.jsonl
run=("$vortanex" --drive "C=$drive" --pex 'C:\PB\PEX\VORTANEX.PEX' --log "$log" --user "Jane Caller"
  --report "$report")
batch=(-- "$uploads/GAMES.ZIP" "$uploads/TOOLS.ZIP" "$uploads/OLDDEMO.ZIP")

# ---- the run
status=0
if [[ -t 0 ]]; then
  echo "Running $vortanex over the example board: type a description for TOOLS.ZIP when asked."
  "${run[@]}" "${batch[@]}" || status=$?
else
  # The caller's keys: one description line for TOOLS.ZIP, an empty line to end it, then
  # Enter at "Press [Enter] to Continue.".
  printf 'Handy DOS tools, typed by the caller\r\r\r' | "${run[@]}" --charset cp437 "${batch[@]}" >"$work/screen" || status=$?
  echo "vortanex ran with scripted keys (exit status $status); its screen went to a file."
  credit=$(grep -a -o 'You have been credited [0-9-]* minutes\.' "$work/screen" || true)
  [[ -z $credit ]] || echo "The caller was told: $credit"
fi

# ---- what the run left
show() {  # CP437 on disk, shown in the terminal's character set; CR LF shown as line ends
  if command -v iconv >/dev/null; then
    tr -d '\r' | iconv -f CP437 -t UTF-8
  else
    tr -d '\r'
  fi
}
echo
echo "== files list C:\\FILES\\UPLOADS\\FILES.BBS"
show <"$uploads/FILES.BBS"
echo
echo "== lines this run wrote to C:\\PB\\PROBOARD.LOG"
tail -c "+$((logStart + 1))" -- "$log" | show
echo
# The command line's list is the run's own (served to the plug-in as C:\PB\VORTANEX.LOG, kept in
# the run's journal): nothing of it may be left in C:\PB, nor a journal of the finished batch.
if [[ -e $list ]]; then
  echo "== an upload list C:\\PB\\VORTANEX.LOG is left in C:\\PB"
elif [[ -n $(ls -A -- "$drive/PB/.vortanex-journal" 2>/dev/null) ]]; then
  echo "== a journal is left in C:\\PB\\.vortanex-journal"
else
  echo "== the run's upload list (the plug-in read it as C:\\PB\\VORTANEX.LOG) and its journal are gone"
fi
echo
echo "== the report (--report)"
cat -- "$report"
echo
case $status in
  0) echo "vortanex exit status 0: every upload was listed" ;;
  1) echo "vortanex exit status 1: an upload was not listed (OLDDEMO.ZIP, the duplicate, as intended)" ;;
  *) echo "vortanex exit status $status" ;;
esac
# The duplicate is the example's point: 1 is the outcome it shows.
if ((status == 1)); then status=0; fi
exit "$status"
