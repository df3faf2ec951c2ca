#!/usr/bin/env bash
# tests/adapters/scan_daemon_test.sh - the scanner's clamd and what the scanner leaves behind:
# one clamd per vortanex run whatever the number of uploads, none left after the run, a stale
# one of a killed run stopped by the next run or by its watchdog, a clamd named by its socket
# used instead; archives that continue in another volume rejected and kept byte for byte; a
# signal during a scan leaves TMPDIR as it was and no process behind; the members a conversion
# packs again, unpacked in-process, keep their time stamps, and a path that is both a file and
# a directory is not converted.
source "$(dirname -- "${BASH_SOURCE[0]}")/testlib.bash"
source "$(dirname -- "${BASH_SOURCE[0]}")/run_lib.bash"
: "${VORTANEX:?VORTANEX must name the vortanex binary}"
skip_without zip unzip arj lsar unar lhasa
clamd_program=$(command -v clamd || true)
[[ -n $clamd_program ]] || clamd_program=/usr/sbin/clamd
if [[ ! -x $clamd_program ]]; then
  printf 'SKIP: clamd (clamav-daemon) is not installed\n'
  exit 77
fi

data=$scratch/data
mkdir -p -- "$data" "$scratch/tmp"
export TMPDIR=$scratch/tmp

marker="VORTANEX-HARMLESS-TEST-MARKER-$$-77AA66BB"
mkdir -p -- "$scratch/db"
printf 'Vortanex.Test.Marker:0:*:%s\n' "$(printf '%s' "$marker" | od -An -tx1 | tr -d ' \n')" >"$scratch/db/vortanex-test.ndb"
export VORTANEX_CLAMAV_DB=$scratch/db/vortanex-test.ndb

# Every start of a private clamd goes through this wrapper, which counts it.
cat >"$scratch/clamd" <<EOF
#!/bin/bash
printf 'start\n' >>"$scratch/starts"
exec "$clamd_program" "\$@"
EOF
chmod +x "$scratch/clamd"
export VORTANEX_CLAMD=$scratch/clamd
starts() { if [[ -f $scratch/starts ]]; then wc -l <"$scratch/starts"; else printf 0; fi; }

text "$data/diz" "GAME 1.0 - a test game"
text "$data/readme" "Read me first."
text "$data/infected" "This member carries the marker: $marker"

# live_processes - processes (not zombies) whose command line names the scratch directory.
live_processes() {
  ps -eo pid=,stat=,args= | awk -v s="$scratch" '$2 !~ /^Z/ && index($0, s) > 0 && $0 !~ /awk -v s=/'
}

# expect_no_process NAME - none is left (a watchdog may take a moment to see its run end).
expect_no_process() {
  local left="" i
  for ((i = 0; i < 50; i++)); do
    left=$(live_processes)
    [[ -n $left ]] || break
    sleep 0.1
  done
  if [[ -z $left ]]; then
    pass "$1"
  else
    fail "$1: processes left" "$left"
  fi
}

upload=$scratch/upload
fresh_upload() {
  rm -rf -- "$upload"
  mkdir -p -- "$upload"
}

# ----------------------------------------------------------------------------------------------
# Archives that continue in another volume fail the integrity test and are never converted.

fresh_upload
head -c 200000 /dev/urandom >"$data/big.bin"
mkdir -p -- "$scratch/vol"
cp -- "$data/diz" "$scratch/vol/FILE_ID.DIZ"
cp -- "$data/big.bin" "$scratch/vol/BIG.BIN"
(cd -- "$scratch/vol" && arj a -v50k -y -m0 "$upload/MULTI.ARJ" FILE_ID.DIZ BIG.BIN </dev/null >/dev/null)
# The volumes after the first, each uploaded on its own under an .ARJ name.
cp -- "$upload/MULTI.A01" "$upload/MIDDLE.ARJ"
last=$(find "$upload" -name 'MULTI.A0*' | sort | tail -1)
cp -- "$last" "$upload/LAST.ARJ"
rm -f -- "$upload"/MULTI.A0*
make_archive rar4-volume "$upload/SET4.RAR" "FILE_ID.DIZ=$data/diz" "README.TXT=$data/readme"
make_archive rar5-volume "$upload/SET5.RAR" "FILE_ID.DIZ=$data/diz" "README.TXT=$data/readme"
# A split ZIP: its last part (the one named .zip) counts several disks.
(cd -- "$scratch/vol" && zip -q -0 -s 64k "$scratch/vol/split.zip" FILE_ID.DIZ BIG.BIN)
cp -- "$scratch/vol/split.zip" "$upload/SPLIT.ZIP"
cp -- "$scratch/vol/split.z01" "$upload/FIRST.ZIP"
mkdir -p -- "$scratch/originals"
cp -- "$upload"/* "$scratch/originals/"
run arj t "$upload/MULTI.ARJ" -y -i
expect_status "arj itself passes the first volume alone" 0
while IFS='|' read -r file form switch; do
  run "$ADAPTERS/$form" "$upload/$file" "$switch"
  expect_status "$file ($form $switch) is rejected" 1
  expect_grep "$file: the reason is given" "$scratch/out" ": failed: .*(volume|split)"
  expect_same "$file: kept byte for byte" "$upload/$file" "$scratch/originals/$file"
done <<'CASES'
MULTI.ARJ|thdpro|TOZIP
MIDDLE.ARJ|thdpro|TOZIP
LAST.ARJ|skullchk|/.ZIP
SET4.RAR|thdpro|TOZIP
SET5.RAR|skullchk|/.ARJ
SPLIT.ZIP|thdpro|TOARJ
FIRST.ZIP|skullchk|/.ARJ
CASES
expect_tree "volume sets: nothing converted, nothing added" "$upload" MULTI.ARJ MIDDLE.ARJ LAST.ARJ SET4.RAR \
  SET5.RAR SPLIT.ZIP FIRST.ZIP
expect_tree "volume sets: no private directory left" "$scratch/tmp"
# The same archives without the volume flags pass (the check is the flag, not the maker).
make_archive rar4 "$upload/WHOLE4.RAR" "FILE_ID.DIZ=$data/diz" "README.TXT=$data/readme"
make_archive rar5 "$upload/WHOLE5.RAR" "FILE_ID.DIZ=$data/diz" "README.TXT=$data/readme"
(cd -- "$scratch/vol" && arj a -y -m0 "$upload/WHOLE.ARJ" FILE_ID.DIZ BIG.BIN </dev/null >/dev/null)
for file in WHOLE4.RAR WHOLE5.RAR WHOLE.ARJ; do
  run "$ADAPTERS/thdpro" "$upload/$file"
  expect_status "$file, one volume, passes" 0
done

# ----------------------------------------------------------------------------------------------
# Conversion from ZIP, RAR and LZH: the members unpacked in-process (DOS paths with '\\' become
# directories, the time stamps stay); members whose paths cannot both exist: not converted.

fresh_upload
make_archive rar4 "$upload/DOS.RAR" 'DOCS\README.TXT='"$data/readme" "FILE_ID.DIZ=$data/diz"
make_archive lzh1 "$upload/DOS.LZH" 'DOCS\README.TXT='"$data/readme" "FILE_ID.DIZ=$data/diz"
make_archive gzip "$upload/CLASH.ZIP" "A=$data/readme" "A/B=$data/diz"
cp -- "$upload/CLASH.ZIP" "$scratch/clash.zip"
for source in DOS.RAR DOS.LZH; do
  run "$ADAPTERS/thdpro" "$upload/$source" TOZIP
  expect_status "$source to ZIP" 0
  new=$upload/${source%.*}.ZIP
  run unzip -Z -T "$new" DOCS/README.TXT
  expect_grep "$source to ZIP: the member under DOCS/, its time stamp kept" "$scratch/out" '19960517\.1230.. DOCS/README\.TXT'
  rm -f -- "$new"
done
run "$ADAPTERS/skullchk" "$upload/CLASH.ZIP" /.ARJ
expect_status "a member that is both a file and a directory" 0
expect_grep "a file and a directory: stderr says why" "$scratch/err" 'not converted to ARJ: member A is both a file and a directory; the upload stays'
expect_same "a file and a directory: the ZIP stays as it was" "$upload/CLASH.ZIP" "$scratch/clash.zip"
expect_tree "a file and a directory: nothing else" "$upload" CLASH.ZIP
expect_tree "conversions: no private directory left" "$scratch/tmp"

# ----------------------------------------------------------------------------------------------
# A signal during a scan: TMPDIR as it was, no process left, the upload unchanged.

fresh_upload
# Members that compress well but take a while to unpack (arj writes each, alone, in the
# scanner's private directory under TMPDIR).
mkdir -p -- "$scratch/large"
for i in 1 2 3 4; do head -c 60000000 /dev/zero >"$scratch/large/PART$i.BIN"; done
(cd -- "$scratch/large" && arj a -y "$upload/LARGE.ARJ" PART1.BIN PART2.BIN PART3.BIN PART4.BIN </dev/null >/dev/null)
(cd -- "$scratch/large" && zip -q "$upload/LARGE.ZIP" PART1.BIN PART2.BIN PART3.BIN PART4.BIN)
# Deflate64, which libarchive does not decode: unzip unpacks each member alone (7-Zip writes it).
sevenzip=$(command -v 7zz || command -v 7z || true)
if [[ -n $sevenzip ]]; then
  (cd -- "$scratch/large" && "$sevenzip" a -tzip -mm=Deflate64 "$upload/LARGE64.ZIP" PART1.BIN PART2.BIN PART3.BIN PART4.BIN >/dev/null)
fi
rm -rf -- "$scratch/large"
cp -- "$upload/LARGE.ARJ" "$scratch/large.arj"
printf 'a file of the sysop\n' >"$scratch/tmp/KEEP.TXT"
before=$(tree_of "$scratch/tmp")

# signal_during_scan NAME SIGNAL WHOM FILE [SWITCH] - WHOM "adapter" (its process only) or
# "group" (its whole process group, as the host stops a program).
signal_during_scan() {
  local name=$1 signal=$2 whom=$3 file=$4 switch=${5:-} pid i busy=0
  # In a session of its own, as the host starts it; SIGINT is not ignored (as it would be in a
  # job started in the background by a script).
  env --default-signal=INT setsid "$ADAPTERS/thdpro" "$upload/$file" $switch >"$scratch/out" 2>"$scratch/err" &
  pid=$!
  # Wait until the scan is under way: a member on disk (ARJ) or clamd at work (ZIP).
  for ((i = 0; i < 300; i++)); do
    if [[ $file == *.ARJ || $file == *64.ZIP ]] && find "$scratch/tmp" -name MEMBER -size +1k 2>/dev/null | grep -q .; then busy=1; break; fi
    if [[ $file == *.ZIP && $file != *64.ZIP ]] && live_processes | grep -q 'watch\|clamd'; then busy=1; break; fi
    sleep 0.02
  done
  ((busy)) || fail "$name: the scan was not seen at work"
  if [[ $whom == group ]]; then kill "-$signal" -- "-$pid"; else kill "-$signal" "$pid"; fi
  status=0
  wait "$pid" || status=$?
  if ((status != 0)); then pass "$name: the scan does not pass ($status)"; else fail "$name: exit status 0"; fi
  expect_no_process "$name: no process left"
  mapfile -t want <<<"$before"
  expect_tree "$name: TMPDIR as before" "$scratch/tmp" "${want[@]}"
}
signal_during_scan "SIGTERM to the adapter while arj unpacks" TERM adapter LARGE.ARJ
signal_during_scan "SIGTERM to the group while arj unpacks" TERM group LARGE.ARJ TOZIP
signal_during_scan "SIGINT to the adapter while arj unpacks" INT adapter LARGE.ARJ
signal_during_scan "SIGHUP to the group during an in-process scan" HUP group LARGE.ZIP
signal_during_scan "SIGTERM to the adapter during an in-process scan" TERM adapter LARGE.ZIP
if [[ -n $sevenzip ]]; then
  signal_during_scan "SIGTERM to the adapter while unzip unpacks a Deflate64 member" TERM adapter LARGE64.ZIP
  signal_during_scan "SIGHUP to the group while unzip unpacks a Deflate64 member" HUP group LARGE64.ZIP
fi

# SIGTERM inside a run (the host's run directory stays for the run's other scans): the scanner's
# private directory in it goes at once, tool and member with it.
sleep 600 &
holder=$!
run_dir=$scratch/tmp/vx-run.$holder-$(awk '{ print $22 }' "/proc/$holder/stat")
VORTANEX_RUN_DIR=$run_dir env --default-signal=INT setsid "$ADAPTERS/thdpro" "$upload/LARGE.ARJ" >"$scratch/out" 2>&1 &
pid=$!
member=""
for ((i = 0; i < 300; i++)); do
  member=$(find "$run_dir" -name MEMBER -size +1k 2>/dev/null | head -1) || true
  [[ -z $member ]] || break
  sleep 0.02
done
[[ -n $member ]] || fail "SIGTERM inside a run: the scan was not seen at work"
kill -TERM "$pid"
wait "$pid" 2>/dev/null || true
if [[ -d $run_dir && -z $(cd -- "$run_dir" && ls -A | grep '^vx-tool\.') ]]; then
  pass "SIGTERM inside a run: the private directory is gone, the run's directory stays"
else
  fail "SIGTERM inside a run: the private directory is left" "$(tree_of "$run_dir")"
fi
kill -KILL "$holder"
wait "$holder" 2>/dev/null || true
expect_no_process "SIGTERM inside a run: no process left once the run has ended"

# Killed outright inside a run (every process of its session, as a host stops a program's whole
# tree): its private directory lies in the run's directory, which goes with the run (here with
# the watchdog of the run's clamd, or by the next scan, which sweeps it as stale).
sleep 600 &
holder=$!
run_dir=$scratch/tmp/vx-run.$holder-$(awk '{ print $22 }' "/proc/$holder/stat")
VORTANEX_RUN_DIR=$run_dir env --default-signal=INT setsid "$ADAPTERS/thdpro" "$upload/LARGE.ARJ" >"$scratch/out" 2>&1 &
pid=$!
member=""
for ((i = 0; i < 300; i++)); do
  member=$(find "$run_dir" -name MEMBER -size +1k 2>/dev/null | head -1) || true
  [[ -z $member ]] || break
  sleep 0.02
done
[[ -n $member ]] || fail "killed outright: the scan was not seen at work"
ps -eo pid=,sid= | awk -v s="$pid" '$2 == s { print $1 }' | xargs -r kill -KILL
wait "$pid" 2>/dev/null || true
kill -KILL "$holder"
wait "$holder" 2>/dev/null || true
expect_no_process "killed outright: no process left once the run has ended"
if [[ $member == "$run_dir"/vx-tool.*/out/MEMBER ]]; then
  pass "killed outright: the member was unpacked inside the run's directory"
else
  fail "killed outright: the member was unpacked outside the run's directory" "$member"
fi
printf 'clean\n' >"$scratch/clean.txt"
run "$ADAPTERS/thdpro" "$scratch/clean.txt"
expect_status "the next scan" 0
mapfile -t want <<<"$before"
expect_tree "killed outright: TMPDIR as before after the next scan" "$scratch/tmp" "${want[@]}"
expect_same "the signalled upload is unchanged" "$upload/LARGE.ARJ" "$scratch/large.arj"
if [[ -n $sevenzip ]]; then
  expect_tree "no converted file appeared" "$upload" LARGE.ARJ LARGE.ZIP LARGE64.ZIP
else
  expect_tree "no converted file appeared" "$upload" LARGE.ARJ LARGE.ZIP
fi
rm -f -- "$scratch/tmp/KEEP.TXT"

# ----------------------------------------------------------------------------------------------
# One clamd per vortanex run.

# The boards of run_lib.bash, scanning with THD ProScan (Scan 1) or not, without waiting for a
# key after each result.
rm -f -- "$scratch/starts"
new_board UseTHDPRO=1 Scan=1 ShowResult=0
make_archive zip "$uploads/ONE.ZIP" "FILE_ID.DIZ=$data/diz"
make_archive zip "$uploads/TWO.ZIP" "FILE_ID.DIZ=$data/diz" "README.TXT=$data/readme"
make_archive rar5 "$uploads/THREE.RAR" "FILE_ID.DIZ=$data/diz"
make_archive arj "$uploads/FOUR.ARJ" "FILE_ID.DIZ=$data/diz"
make_archive zip "$uploads/SICK.ZIP" "FILE_ID.DIZ=$data/diz" "VIRUS.COM=$data/infected"
cp -- "$data/readme" "$uploads/README.TXT"
upload_list ONE.ZIP TWO.ZIP THREE.RAR FOUR.ARJ SICK.ZIP README.TXT
run_board ""
expect_status "a run over six uploads, one of them failing the scan (exit 1)" 1
if [[ $(starts) == 1 ]]; then pass "six uploads, one clamd started"; else fail "six uploads: $(starts) clamd starts, expected 1"; fi
expect_grep "the infected upload still fails" "$uploads/FILES.BBS" '^SICK\.ZIP >> Failed Virus/Integrity Scan!'
if grep -q 'Failed' <(grep -v '^SICK' "$uploads/FILES.BBS"); then
  fail "only SICK.ZIP fails" "$(cat "$uploads/FILES.BBS")"
else
  pass "only SICK.ZIP fails"
fi
expect_no_process "after the run: no clamd left"
expect_tree "after the run: TMPDIR is empty again" "$scratch/tmp"

# The counter counts: scans without a run start one clamd each.
rm -f -- "$scratch/starts"
run "$ADAPTERS/thdpro" "$uploads/ONE.ZIP"
run "$ADAPTERS/skullchk" "$uploads/TWO.ZIP"
if [[ $(starts) == 2 ]]; then pass "two scans on their own: two starts"; else fail "two scans on their own: $(starts) starts"; fi
expect_no_process "scans on their own: no clamd left"

# A run that scans nothing makes nothing in TMPDIR.
new_board UseTHDPRO=1 Scan=0 ShowResult=0
make_archive zip "$uploads/ONE.ZIP" "FILE_ID.DIZ=$data/diz"
upload_list ONE.ZIP
run_board ""
expect_status "a run without a scan" 0
expect_tree "a run without a scan: nothing in TMPDIR" "$scratch/tmp"

# ----------------------------------------------------------------------------------------------
# A run that was killed: its watchdog stops its clamd; when the watchdog was killed too, the next
# run does. (A run is named after its process, here a sleep: vx-run.PID-START.)

# killed_run - a run with a private clamd started by a scan in it; sets run_dir, holder (the
# run's process) and watchdog.
killed_run() {
  sleep 600 &
  holder=$!
  run_dir=$scratch/tmp/vx-run.$holder-$(awk '{ print $22 }' "/proc/$holder/stat")
  VORTANEX_RUN_DIR=$run_dir run "$ADAPTERS/thdpro" "$uploads/ONE.ZIP"
  expect_status "a scan in the run" 0
  watchdog=$(cat "$run_dir"/d*/watch.pid 2>/dev/null || true)
  if [[ -n $watchdog ]] && live_processes | grep -q 'clamd.conf'; then
    pass "the run's clamd outlives the scan"
  else
    fail "the run's clamd outlives the scan" "$(live_processes)"
  fi
}

killed_run
kill -KILL "$holder"
wait "$holder" 2>/dev/null || true
expect_no_process "the run killed: its watchdog stops its clamd"
expect_absent "the run killed: its watchdog removes its directory" "$run_dir"

# The run's clamd killed between two scans (by anything): the next scan of the run starts
# another one and scans as before.
killed_run
rm -f -- "$scratch/starts"
kill -KILL "$(cat "$run_dir"/d*/clamd.pid)"
for ((i = 0; i < 100; i++)); do [[ -e $(echo "$run_dir"/d*/ended) ]] && break; sleep 0.02; done
make_archive zip "$upload/SICK.ZIP" "FILE_ID.DIZ=$data/diz" "VIRUS.COM=$data/infected"
VORTANEX_RUN_DIR=$run_dir run "$ADAPTERS/thdpro" "$upload/SICK.ZIP"
expect_status "the run's clamd killed: the next scan still finds the marker" 1
if [[ $(starts) == 1 ]]; then pass "the run's clamd killed: one new start"; else fail "the run's clamd killed: $(starts) starts"; fi
kill -KILL "$holder"
wait "$holder" 2>/dev/null || true
expect_no_process "the run's clamd killed: none left at the run's end"

killed_run
kill -KILL "$watchdog" "$holder"
wait "$holder" 2>/dev/null || true
expect_no_process "run and watchdog killed: the clamd goes with its watchdog"
# A clamd that outlived its watchdog all the same (one an older scanner left, say): a stand-in
# whose command line names the stale run's daemon directory, its id in the daemon's file.
daemon_dir=$(echo "$run_dir"/d*)
bash -c 'exec -a "$0" sleep 600' "clamd --config-file=$daemon_dir/clamd.conf" &
stale=$!
printf '%s\n' "$stale" >"$daemon_dir/clamd.pid"
for ((i = 0; i < 50; i++)); do live_processes | grep -q 'clamd.conf' && break; sleep 0.02; done
if live_processes | grep -q 'clamd.conf'; then pass "run and watchdog killed: a stale clamd"; else fail "run and watchdog killed: no stale clamd to test with"; fi
new_board UseTHDPRO=1 Scan=1 ShowResult=0
upload_list
run_board ""
expect_status "the next run" 0
expect_no_process "the next run stops the stale clamd"
expect_tree "the next run removes the stale run directory" "$scratch/tmp"

# A real run killed while it waits for a key after its scans (ShowResult 1): the watchdog
# stops the run's clamd and removes its directory.
new_board UseTHDPRO=1 Scan=1 ShowResult=1
make_archive zip "$uploads/ONE.ZIP" "FILE_ID.DIZ=$data/diz"
make_archive zip "$uploads/TWO.ZIP" "FILE_ID.DIZ=$data/diz"
upload_list ONE.ZIP TWO.ZIP
mkfifo "$scratch/keys.fifo"
"$VORTANEX" --drive "C=$board" --pex 'C:\PB\PEX\VORTANEX.PEX' --log "$board/PB/PROBOARD.LOG" \
  --user "Jane Caller" --charset cp437 --tools "$ADAPTERS" <"$scratch/keys.fifo" >"$scratch/out" 2>&1 &
host=$!
exec {keys}>"$scratch/keys.fifo"
for ((i = 0; i < 500; i++)); do
  grep -q 'Press any key' "$scratch/out" 2>/dev/null && break
  sleep 0.02
done
if live_processes | grep -q 'clamd.conf'; then pass "a run waiting for a key: its clamd runs"; else fail "a run waiting for a key: no clamd" "$(cat "$scratch/out")"; fi
kill -KILL "$host"
wait "$host" 2>/dev/null || true
exec {keys}>&-
expect_no_process "a run killed: no clamd left"
for ((i = 0; i < 50; i++)); do [[ -z $(tree_of "$scratch/tmp") ]] && break; sleep 0.1; done
expect_tree "a run killed: its run directory is gone" "$scratch/tmp"

# ----------------------------------------------------------------------------------------------
# A clamd named by its socket (as the system's is found through clamd.conf) is used: none is
# started. One that does not answer is passed over for a private one.

mkdir -p -- "$scratch/sysclamd/tmp"
cat >"$scratch/sysclamd/clamd.conf" <<EOF
LocalSocket $scratch/sysclamd/s
DatabaseDirectory $scratch/db
TemporaryDirectory $scratch/sysclamd/tmp
Foreground yes
LogFile $scratch/sysclamd/log
EOF
"$clamd_program" --config-file="$scratch/sysclamd/clamd.conf" >/dev/null 2>&1 &
system_clamd=$!
for ((i = 0; i < 500; i++)); do [[ -S $scratch/sysclamd/s ]] && break; sleep 0.02; done
rm -f -- "$scratch/starts"
make_archive zip "$upload/SICK.ZIP" "FILE_ID.DIZ=$data/diz" "VIRUS.COM=$data/infected"
make_archive zip "$upload/ONE.ZIP" "FILE_ID.DIZ=$data/diz"
VORTANEX_CLAMD_SOCKET=$scratch/sysclamd/s run "$ADAPTERS/thdpro" "$upload/SICK.ZIP"
expect_status "the named clamd finds the marker" 1
expect_grep "the named clamd: the member is named" "$scratch/out" 'SICK\.ZIP:VIRUS\.COM: Vortanex\.Test\.Marker'
VORTANEX_CLAMD_SOCKET=$scratch/sysclamd/s run "$ADAPTERS/thdpro" "$upload/ONE.ZIP"
expect_status "the named clamd passes a clean file" 0
if [[ $(starts) == 0 ]]; then pass "the named clamd: no private one started"; else fail "the named clamd: $(starts) private starts"; fi
kill "$system_clamd"
wait "$system_clamd" 2>/dev/null || true
VORTANEX_CLAMD_SOCKET=$scratch/sysclamd/s run "$ADAPTERS/thdpro" "$upload/SICK.ZIP"
expect_status "the named clamd gone: a private one finds the marker" 1
if [[ $(starts) == 1 ]]; then pass "the named clamd gone: one private start"; else fail "the named clamd gone: $(starts) private starts"; fi
expect_no_process "in the end: no clamd left"

finish
