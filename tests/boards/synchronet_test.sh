#!/usr/bin/env bash
# tests/boards/synchronet_test.sh - the Synchronet recipe's testable-file command run by a model of
# Synchronet (sbbs_model: its name check, user record, node files, specifier filling, shell or
# split rule, /dev/null stdin and stdout, read-back after exit 0 and deletion otherwise) over real
# archives, the real adapters and ClamAV with the test's own signature.
source "$(dirname -- "${BASH_SOURCE[0]}")/../adapters/testlib.bash"
source "$(dirname -- "${BASH_SOURCE[0]}")/../adapters/run_lib.bash"
source "$(dirname -- "${BASH_SOURCE[0]}")/boards_lib.bash"
: "${SBBS_MODEL:?SBBS_MODEL must name the Synchronet model}"

recipe_command synchronet.md >"$scratch/command"
command=$(cat -- "$scratch/command")
if ((${#command} <= 100)); then pass "the command holds ${#command} characters (Synchronet keeps 100)"; else fail "the command holds ${#command} characters: Synchronet cuts it at 100" "$command"; fi
if [[ $command != *[\<\>\|\;\"]* ]]; then pass "the command holds none of < > | ; \" (no shell)"; else fail "the command holds a shell character" "$command"; fi
if [[ $command != *%[aAsS]* ]]; then pass "the command holds no %a and no %s (texts of the caller)"; else fail "the command holds a caller's text" "$command"; fi

sbbs=$scratch/sbbs
mkdir -p -- "$sbbs/ctrl" "$sbbs/data/user" "$sbbs/node1" "$sbbs/node2" "$sbbs/files/uploads" "$scratch/cwd"
area=$sbbs/files/uploads
recipe_board

# tester NODE USER ALIAS REAL FILE ARCHIVE [DESCRIPTION] - one upload through the model; its
# key=value lines in $scratch/out.NODE.
tester() {
  local node=$1 user=$2 alias=$3 real=$4 file=$5 archive=$6 description=${7:-}
  cp -- "$archives/$archive" "$area/$file"
  (cd -- "$scratch/cwd" && "$SBBS_MODEL" --command-file "$scratch/command" \
    --map "/usr/bin/vortanex=$VORTANEX" --map "/srv/vortanex=$board" \
    --ctrl "$sbbs/ctrl" --data "$sbbs/data" --node "$sbbs/node$node" --node-number "$node" \
    --user "$user" --alias "$alias" --name "$real" --dir "$area" --file "$file" \
    --desc "$description" --log "$sbbs/sbbs.log" --base "$sbbs/base") >"$scratch/out.$node" 2>&1
}
value() { sed -n "s/^$1=//p" "$scratch/out.${2:-1}" | head -1; }

# ----------------------------------------------------------------------------------------------
# Each kind of upload, one tester run each, as the callers whose records say so.
hostile='Cash $(touch pwned) "q"'
while IFS='|' read -r name user alias real file archive typed outcome listed description; do
  tester 1 "$user" "$alias" "$real" "$file" "$archive" "$typed"
  got=$(value outcome)
  if [[ $got == "$outcome" ]]; then pass "$name: $outcome"; else fail "$name: $got, expected $outcome" "$(cat -- "$scratch/out.1")"; fi
  if [[ $(value route) == split ]]; then pass "$name: split at blanks, no shell"; else fail "$name: through the shell" "$(cat -- "$scratch/out.1")"; fi
  if [[ $outcome == accepted ]]; then
    if [[ $(value name) == "$listed" && $(value description) == "$description" ]]; then
      pass "$name: Synchronet reads back $listed, '$description'"
    else
      fail "$name: read back '$(value name)', '$(value description)'" "expected '$listed', '$description'"
    fi
    expect_present "$name: the file is there under that name" "$area/$listed"
  else
    expect_absent "$name: Synchronet deleted the upload" "$area/$file"
  fi
done <<TABLE
good ZIP with FILE_ID.DIZ|2|Cash|Jane Roe|GOOD.ZIP|GOOD.ZIP|typed, not used|accepted|GOOD.ZIP|A good upload
ZIP without a description file|3|$hostile|John Doe|NODIZ.ZIP|NODIZ.ZIP|Typed before the transfer by the caller, in full|accepted|NODIZ.ZIP|Typed before the transfer by the caller, in full
blind upload without a description|2|Cash|Jane Roe|BLIND.ZIP|NODIZ.ZIP||accepted|BLIND.ZIP|
duplicate|2|Cash|Jane Roe|OLD.ZIP|OLD.ZIP|x|rejected||
damaged ZIP|2|Cash|Jane Roe|BROKEN.ZIP|BROKEN.ZIP|x|rejected||
infected ZIP|2|Cash|Jane Roe|INFECTED.ZIP|INFECTED.ZIP|x|rejected||
ARJ converted to ZIP|2|Cash|Jane Roe|GAME.ARJ|GAME.ARJ|x|accepted|GAME.ZIP|GAME 2.0 converted from ARJ
TABLE
expect_absent "conversion: the ARJ is gone, Synchronet lists the ZIP" "$area/GAME.ARJ"
{
  printf 'GOOD.ZIP\tA good upload\tCash\n'
  printf 'NODIZ.ZIP\tTyped before the transfer by the caller, in full\t%s\n' "$hostile"
  printf 'BLIND.ZIP\t\tCash\n'
  printf 'GAME.ZIP\tGAME 2.0 converted from ARJ\tCash\n'
} >"$scratch/expected.base"
expect_same "Synchronet's file base holds the accepted uploads and their descriptions" "$sbbs/base" "$scratch/expected.base"
{
  entry GOOD.ZIP "$scratch/data/good" | sed 's/Jane Caller/Cash/'
  printf 'NODIZ.ZIP Typed before the transfer by the caller,\r\n+in full\r\n+Uploaded by: %s\r\n' "$hostile"
  printf 'BLIND.ZIP \r\n+Uploaded by: Cash\r\n'
  # the failed scans get the plug-in's entries of their own; Synchronet deletes the files
  printf 'BROKEN.ZIP >> Failed Virus/Integrity Scan!\r\nUploaded by: Cash\r\n'
  printf 'INFECTED.ZIP >> Failed Virus/Integrity Scan!\r\nUploaded by: Cash\r\n'
  entry GAME.ZIP "$scratch/data/game" | sed 's/Jane Caller/Cash/'
} >"$scratch/expected.bbs"
expect_same "the files list names the real callers by their aliases" "$area/FILES.BBS" "$scratch/expected.bbs"
expect_absent "the alias's \$(...) ran nowhere" "$scratch/cwd/pwned"
if grep -q 'hung up' "$sbbs/sbbs.log"; then fail "a tester run has no hang-up line" "$(cat -- "$sbbs/sbbs.log")"; else pass "no hang-up line in Synchronet's log"; fi
expect_grep "vortanex's stderr is in Synchronet's log" "$sbbs/sbbs.log" 'Node 1 vortanex: .*OLD\.ZIP'
expect_grep "the rejected uploads had errors" "$sbbs/sbbs.log" 'INFECTED\.ZIP HAD ERRORS - NOT UPLOADED!'

# ----------------------------------------------------------------------------------------------
# Two callers at once, on two nodes, over one VORTANEX directory: each run's upload list is its
# own, so neither is refused and both are listed whole.
tester 1 4 Ann 'Ann Real' TWO1.ZIP GOOD.ZIP 'first node' &
one=$!
tester 2 5 Bob 'Bob Real' TWO2.ZIP MORE.ZIP 'second node' &
two=$!
wait "$one" "$two"
for node in 1 2; do
  if [[ $(value outcome "$node") == accepted ]]; then pass "two at once: node $node accepted"; else fail "two at once: node $node $(value outcome "$node")" "$(cat -- "$scratch/out.$node")"; fi
done
expect_grep "two at once: Ann's entry is whole" "$area/FILES.BBS" '^TWO1\.ZIP A good upload'
expect_grep "two at once: Bob's entry is whole" "$area/FILES.BBS" '^TWO2\.ZIP Another good one'

# ----------------------------------------------------------------------------------------------
# A tester ended by a signal: Synchronet reads WEXITSTATUS, which is 0 for a process killed by
# one. vortanex exits with 128 + n instead, so the upload is deleted, never taken unscanned.
# The run is held where it waits for a program: its scanner's clamd is a stand-in that says it
# has started and then waits. The run is stopped there, sent SIGUSR1 and let go on.
# descendant_named PID NAME - the first process named NAME below PID.
descendant_named() {
  local child found
  for child in $(ps -o pid= --ppid "$1" 2>/dev/null); do
    if [[ $(ps -o comm= -p "$child" 2>/dev/null) == "$2" ]]; then
      printf '%s' "$child"
      return
    fi
    found=$(descendant_named "$child" "$2")
    if [[ -n $found ]]; then
      printf '%s' "$found"
      return
    fi
  done
}
held=$scratch/held-clamd
printf '#!/bin/sh\n: >"%s"\nexec sleep 60\n' "$scratch/clamd.started" >"$held"
chmod +x -- "$held"
VORTANEX_CLAMD=$held tester 1 6 Eve 'Eve Real' STOPPED.ZIP GOOD.ZIP 'stopped' &
started=$!
for ((i = 0; i < 6000; i++)); do
  [[ -e $scratch/clamd.started ]] && break
  sleep 0.01
done
vortanex_pid=
[[ -e $scratch/clamd.started ]] && vortanex_pid=$(descendant_named "$started" vortanex)
if [[ -n $vortanex_pid ]]; then
  kill -STOP "$vortanex_pid"
  kill -USR1 "$vortanex_pid"
  kill -CONT "$vortanex_pid"
  wait "$started" || true
  if [[ $(value status) == 138 && $(value outcome) == rejected ]]; then
    pass "a tester ended by SIGUSR1 exits 138: Synchronet rejects the upload"
  else
    fail "a tester ended by SIGUSR1: status $(value status), outcome $(value outcome)" "$(cat -- "$scratch/out.1")"
  fi
else
  wait "$started" || true
  fail "a tester ended by SIGUSR1: the run was never held at its scanner's clamd" "$(cat -- "$scratch/out.1")"
fi
expect_absent "the ended tester's upload is deleted" "$area/STOPPED.ZIP"

# ----------------------------------------------------------------------------------------------
# The model itself: %a with a blank is quoted, the quote sends the line through the shell, and
# the shell runs what the alias holds. The recipe never has %a on its line.
printf '/bin/true %%a\n' >"$scratch/with-alias"
(cd -- "$scratch/cwd" && "$SBBS_MODEL" --command-file "$scratch/with-alias" --ctrl "$sbbs/ctrl" --data "$sbbs/data" \
  --node "$sbbs/node1" --node-number 1 --user 9 --alias "$hostile" --name x --dir "$area" --file CTRL.ZIP \
  --log "$sbbs/control.log" --base "$sbbs/control.base") >"$scratch/out.1" 2>&1 <<<"" || true
if [[ $(value route) == shell ]]; then pass "model: %a with a blank goes through the shell"; else fail "model: %a route $(value route)" "$(cat -- "$scratch/out.1")"; fi
expect_present "model: and the shell ran the alias's \$(...)" "$scratch/cwd/pwned"
finish
