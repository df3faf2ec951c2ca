#!/usr/bin/env bash
# tests/adapters/describe_safety_test.sh - the extraction adapters against what could go wrong:
# members sharing a name (the first wins), links and hard links planted in the target, damaged
# members beside an older description, the size limit at its default, a FIFO as the archive, a
# link member, and stop signals and a hanging tool in the middle of an extraction (nothing left
# behind, the target byte for byte as before, no process surviving).
source "$(dirname -- "${BASH_SOURCE[0]}")/testlib.bash"
source "$(dirname -- "${BASH_SOURCE[0]}")/describe_lib.bash"
skip_without zip unzip arj

data=$scratch/data
mkdir -p -- "$data"
text "$data/first" "The first FILE_ID.DIZ in the archive"
text "$data/second" "The second FILE_ID.DIZ of the same name"
text "$data/sdi1" "The first DESC.SDI"
text "$data/sdi2" "The second DESC.SDI"
text "$data/damaged" "DAMAGE-ME: this FILE_ID.DIZ no longer matches its CRC"
text "$data/old" "An older FILE_ID.DIZ that was here before"
text "$data/other" "Just another member"

# snapshot DIR - every path under DIR with its type, and the bytes of every file as a checksum.
snapshot() {
  (cd -- "$1" && find . -mindepth 1 -printf '%P %y %l\n' | sort &&
    find . -type f -print0 | sort -z | xargs -0 -r sha256sum)
}

# expect_snapshot NAME DIR SNAPSHOT - DIR is byte for byte what SNAPSHOT recorded.
expect_snapshot() {
  local now
  now=$(snapshot "$2")
  if [[ $now == "$3" ]]; then
    pass "$1"
  else
    fail "$1: $2 changed" "$(diff <(printf '%s\n' "$3") <(printf '%s\n' "$now") | head -10 | tr '\n' ' ')"
  fi
}

# start_adapter FORMAT ARCHIVE TARGET [ENV=VALUE...] - starts the adapter in the background, as
# extract does; sets adapter_pid.
start_adapter() {
  local format=$1 archive=$2 dir=$3
  shift 3
  local -a command
  case $format in
    zip | gzip) command=("$ADAPTERS/pkunzip" "$archive" FILE_ID.DIZ DESC.SDI "$dir/") ;;
    arj | garj) command=("$ADAPTERS/arj" X "$archive" "$dir/" FILE_ID.DIZ DESC.SDI) ;;
    rar4 | rar5) command=("$ADAPTERS/rar" X -c- -ems- -std -dh -y -bw "$archive" "$dir/" FILE_ID.DIZ DESC.SDI) ;;
    lzh0 | lzh1 | lzh2) command=("$ADAPTERS/lha" E "$archive" "$dir/" FILE_ID.DIZ DESC.SDI) ;;
  esac
  # bash starts a background command with INT and QUIT ignored; the adapter gets them back.
  env --default-signal=INT,QUIT -C "$dir" "$@" "${command[@]}" >"$scratch/out" 2>"$scratch/err" &
  adapter_pid=$!
}

# state_of PID - the process state letter (T stopped, Z zombie), empty when it is gone.
state_of() {
  local stat
  stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 0
  stat=${stat##*) }
  printf '%s' "${stat%% *}"
}

# wait_for CONDITION... - true once the command succeeds, within 20 seconds.
wait_for() {
  local i
  for ((i = 0; i < 400; i++)); do
    "$@" && return 0
    sleep 0.05
  done
  return 1
}
is_stopped() { [[ $(state_of "$1") == T ]]; }
has_private_file() { compgen -G "$1/.vortanex-*" >/dev/null; }
is_gone() { [[ -z $(state_of "$1") || $(state_of "$1") == Z ]]; }

# wait_adapter - waits for the background adapter (20 seconds at most: then it is killed and
# the status is 137) and sets status.
wait_adapter() {
  if ! wait_for is_gone "$adapter_pid"; then
    kill -KILL "$adapter_pid" 2>/dev/null || true
  fi
  status=0
  wait "$adapter_pid" 2>/dev/null || status=$?
}

all_formats=(gzip garj lzh0 lzh1 rar4 rar5)

# ----------------------------------------------------------------------------------------------
# Members sharing one path: the first of each name wins, and only its bytes are written.

for format in "${all_formats[@]}" zip; do
  new_sandbox "$format-same-path"
  archive=$sandbox/up/TWICE.$(extension_of "$format")
  if [[ $format == zip ]]; then
    # Info-ZIP stores a path once; a second FILE_ID.DIZ under another directory.
    make_archive zip "$archive" "FILE_ID.DIZ=$data/first" "DESC.SDI=$data/sdi1" "X/FILE_ID.DIZ=$data/second" \
      "Y/desc.sdi=$data/sdi2"
  else
    make_archive "$format" "$archive" "FILE_ID.DIZ=$data/first" "FILE_ID.DIZ=$data/second" "desc.sdi=$data/sdi1" \
      "DESC.SDI=$data/sdi2" "file_id.diz=$data/second"
  fi
  before=$(tree_of "$sandbox")
  extract "$format" "$archive" "$target"
  check_outcome "$format two members of one name: the first wins" 0 "FILE_ID.DIZ=$data/first" "DESC.SDI=$data/sdi1"
done

# ----------------------------------------------------------------------------------------------
# A symbolic link, a dangling one and a hard link standing under FILE_ID.DIZ's name: each is
# replaced by the file; what it pointed at stays as it was.

for format in "${all_formats[@]}"; do
  for kind in symlink dangling hardlink; do
    new_sandbox "$format-planted-$kind"
    archive=$sandbox/up/PLANT.$(extension_of "$format")
    make_archive "$format" "$archive" "FILE_ID.DIZ=$data/first"
    printf 'outside\n' >"$sandbox/outside.txt"
    case $kind in
      symlink) ln -s -- "$sandbox/outside.txt" "$target/FILE_ID.DIZ" ;;
      dangling) ln -s -- "$sandbox/nowhere/made.txt" "$target/FILE_ID.DIZ" ;;
      hardlink) ln -- "$sandbox/outside.txt" "$target/FILE_ID.DIZ" ;;
    esac
    extract "$format" "$archive" "$target"
    expect_status "$format $kind planted" 0
    expect_same "$format $kind planted: the file outside is untouched" "$sandbox/outside.txt" <(printf 'outside\n')
    expect_same "$format $kind planted: replaced by the member" "$target/FILE_ID.DIZ" "$data/first"
    [[ $kind != dangling ]] || expect_absent "$format $kind planted: nothing made where it pointed" "$sandbox/nowhere"
    expect_tree "$format $kind planted: no private file left" "$target" FILE_ID.DIZ KEEP.TXT
  done
done

# ----------------------------------------------------------------------------------------------
# A member that fails its CRC never appears: an older FILE_ID.DIZ in the target stays, byte for
# byte, and no private file is left.

for format in zip arj lzh0 lzh1 rar4 rar5; do
  new_sandbox "$format-damaged-over-old"
  archive=$sandbox/up/BAD.$(extension_of "$format")
  make_archive "$format" "$archive" "FILE_ID.DIZ=$data/damaged"
  damage "$archive" DAMAGE-ME
  cp -- "$data/old" "$target/FILE_ID.DIZ"
  picture=$(snapshot "$sandbox")
  extract "$format" "$archive" "$target"
  expect_status "$format damaged member over an older one" 1
  expect_snapshot "$format damaged member over an older one: the target as before" "$sandbox" "$picture"
  expect_grep "$format damaged member: stderr names it" "$scratch/err" 'FILE_ID\.DIZ.*could not be extracted'
done

# The same with compressed members (ZIP deflate, ARJ method 1): one byte of the packed data
# changed, the member never appears.
for n in $(seq 1 40); do printf 'Line %d of a FILE_ID.DIZ that compresses well.\r\n' "$n"; done >"$data/long"
for format in zip arj; do
  new_sandbox "$format-packed-damaged"
  stage "$scratch/packed-$format" "FILE_ID.DIZ=$data/long"
  archive=$sandbox/up/PACKED.$(extension_of "$format")
  case $format in
    zip) (cd -- "$scratch/packed-$format" && zip -q -9 -X "$archive" FILE_ID.DIZ) ;;
    arj) (cd -- "$scratch/packed-$format" && arj a -m1 -y "$archive" FILE_ID.DIZ </dev/null >/dev/null) ;;
  esac
  # The packed data ends just before the central directory (ZIP) or the end marker (ARJ).
  size=$(stat -c %s -- "$archive")
  case $format in
    zip) offset=$((size - 22 - 57 - 30)) ;;
    arj) offset=$((size - 4 - 30)) ;;
  esac
  printf '\x55' | dd of="$archive" bs=1 seek="$offset" conv=notrunc status=none
  cp -- "$data/old" "$target/FILE_ID.DIZ"
  picture=$(snapshot "$sandbox")
  extract "$format" "$archive" "$target"
  expect_status "$format packed member damaged" 1
  expect_snapshot "$format packed member damaged: the target as before" "$sandbox" "$picture"
done

# ----------------------------------------------------------------------------------------------
# The limit at its default, 1 MiB: a description of exactly 1 MiB is taken, one byte more is
# refused whole (status 4), never cut.

head -c 1048576 /dev/zero | tr '\0' 'x' >"$data/1mib"
head -c 1048577 /dev/zero | tr '\0' 'x' >"$data/1mib+1"
for format in zip arj lzh1 rar4 rar5; do
  for size in 1mib 1mib+1; do
    new_sandbox "$format-default-limit-$size"
    archive=$sandbox/up/BIG.$(extension_of "$format")
    make_archive "$format" "$archive" "FILE_ID.DIZ=$data/$size" "DESC.SDI=$data/sdi1"
    before=$(tree_of "$sandbox")
    extract "$format" "$archive" "$target"
    if [[ $size == 1mib ]]; then
      check_outcome "$format description of 1 MiB" 0 "FILE_ID.DIZ=$data/1mib" "DESC.SDI=$data/sdi1"
    else
      check_outcome "$format description of 1 MiB and 1 byte" 4 "DESC.SDI=$data/sdi1"
      expect_grep "$format description of 1 MiB and 1 byte: stderr says so" "$scratch/err" 'larger than 1048576 bytes'
    fi
  done
done

# ----------------------------------------------------------------------------------------------
# A link member named FILE_ID.DIZ is no description: nothing is written for it, nothing is read
# through it.

new_sandbox zip-link-member
stage "$scratch/linked" "DESC.SDI=$data/sdi1"
ln -s -- /etc/passwd "$scratch/linked/FILE_ID.DIZ"
(cd -- "$scratch/linked" && zip -q -y -X "$sandbox/up/LINKED.ZIP" FILE_ID.DIZ DESC.SDI)
before=$(tree_of "$sandbox")
extract zip "$sandbox/up/LINKED.ZIP" "$target"
check_outcome "zip link member named FILE_ID.DIZ" 0 "DESC.SDI=$data/sdi1"

# A FIFO under the archive's name is refused at once, never waited on.
new_sandbox fifo-archive
mkfifo -- "$sandbox/up/FIFO.ZIP" "$sandbox/up/FIFO.RAR"
before=$(tree_of "$sandbox")
run timeout 20 "$ADAPTERS/pkunzip" "$sandbox/up/FIFO.ZIP" FILE_ID.DIZ DESC.SDI "$target/"
check_outcome "a FIFO as the ZIP" 1
run timeout 20 "$ADAPTERS/rar" X -y "$sandbox/up/FIFO.RAR" "$target/" FILE_ID.DIZ DESC.SDI
check_outcome "a FIFO as the RAR" 1

# The file-size limit (RLIMIT_FSIZE) below the description's size: the write fails, the
# adapter reports a fault of the host (status 5) and leaves the target as it was, its private
# file removed.
head -c 8192 /dev/zero | tr '\0' 'd' >"$data/8k"
for format in zip arj lzh1 rar5; do
  new_sandbox "$format-file-size-limit"
  archive=$sandbox/up/FSIZE.$(extension_of "$format")
  make_archive "$format" "$archive" "FILE_ID.DIZ=$data/8k"
  cp -- "$data/old" "$target/FILE_ID.DIZ"
  picture=$(snapshot "$sandbox")
  ulimit_run() { (ulimit -f 4 && "$@"); }
  case $format in
    zip) run ulimit_run "$ADAPTERS/pkunzip" "$archive" FILE_ID.DIZ DESC.SDI "$target/" ;;
    arj) run ulimit_run "$ADAPTERS/arj" X "$archive" "$target/" FILE_ID.DIZ DESC.SDI ;;
    lzh1) run ulimit_run "$ADAPTERS/lha" E "$archive" "$target/" FILE_ID.DIZ DESC.SDI ;;
    rar5) run ulimit_run "$ADAPTERS/rar" X "$archive" "$target/" FILE_ID.DIZ DESC.SDI ;;
  esac
  expect_status "$format under a file-size limit" 5
  expect_snapshot "$format under a file-size limit: the target as before" "$sandbox" "$picture"
done
# The same for an LZH that goes to lhasa (a CP932 name): its one-member copy cannot be written.
new_sandbox lzh-tool-file-size-limit
make_archive lzh2 "$sandbox/up/FSIZE.LZH" "$(printf '\x93\xfa\x96\x7b')/FILE_ID.DIZ=$data/8k"
cp -- "$data/old" "$target/FILE_ID.DIZ"
picture=$(snapshot "$sandbox")
run ulimit_run "$ADAPTERS/lha" E "$sandbox/up/FSIZE.LZH" "$target/" FILE_ID.DIZ DESC.SDI
expect_status "LZH read by lhasa under a file-size limit" 5
expect_snapshot "LZH read by lhasa under a file-size limit: the target as before" "$sandbox" "$picture"

# An I/O error on every write of a description file (the test build's fault switch, as a
# failing disk gives it): status 5, the target as it was.
for format in zip lzh1 rar5; do
  new_sandbox "$format-write-eio"
  archive=$sandbox/up/EIO.$(extension_of "$format")
  make_archive "$format" "$archive" "FILE_ID.DIZ=$data/8k"
  cp -- "$data/old" "$target/FILE_ID.DIZ"
  picture=$(snapshot "$sandbox")
  eio_run() { VORTANEX_FAULTS_FOR_TEST=describe-write=EIO "$@"; }
  case $format in
    zip) run eio_run "$ADAPTERS/pkunzip" "$archive" FILE_ID.DIZ DESC.SDI "$target/" ;;
    lzh1) run eio_run "$ADAPTERS/lha" E "$archive" "$target/" FILE_ID.DIZ DESC.SDI ;;
    rar5) run eio_run "$ADAPTERS/rar" X "$archive" "$target/" FILE_ID.DIZ DESC.SDI ;;
  esac
  expect_status "$format with an I/O error on the write" 5
  expect_snapshot "$format with an I/O error on the write: the target as before" "$sandbox" "$picture"
done

# An I/O error on the rename that places a description file, no room for the private file it is
# written into, an I/O error opening the target directory (the first open) or the archive (the
# second): each the host's fault (the fault switch of the system-call layer, sysio/faults.h):
# status 5, the private file gone, the target as it was.
for fault in sys-rename=EIO sys-open=ENOSPC sys-open=EIO@1 sys-open=EIO@2; do
  for format in zip lzh1 rar5; do
    new_sandbox "$format-$fault"
    archive=$sandbox/up/FAULT.$(extension_of "$format")
    make_archive "$format" "$archive" "FILE_ID.DIZ=$data/8k"
    cp -- "$data/old" "$target/FILE_ID.DIZ"
    picture=$(snapshot "$sandbox")
    fault_run() { VORTANEX_FAULTS_FOR_TEST=$fault "$@"; }
    case $format in
      zip) run fault_run "$ADAPTERS/pkunzip" "$archive" FILE_ID.DIZ DESC.SDI "$target/" ;;
      lzh1) run fault_run "$ADAPTERS/lha" E "$archive" "$target/" FILE_ID.DIZ DESC.SDI ;;
      rar5) run fault_run "$ADAPTERS/rar" X "$archive" "$target/" FILE_ID.DIZ DESC.SDI ;;
    esac
    expect_status "$format with $fault" 5
    expect_snapshot "$format with $fault: the target as before" "$sandbox" "$picture"
  done
done

# ----------------------------------------------------------------------------------------------
# A stop signal in the middle of an extraction: the adapter is held (SIGSTOP, by its test switch)
# when its private files are written and verified but not yet placed, then gets the signal. It
# ends by that signal; its private files are gone and the target is byte for byte as before (an
# older FILE_ID.DIZ and a link under DESC.SDI's name included).

signals=(TERM INT HUP TERM INT HUP)
cases=(zip arj lzh1 rar4 rar5 gzip)
for i in "${!cases[@]}"; do
  format=${cases[$i]}
  signal=${signals[$i]}
  new_sandbox "$format-signal-$signal"
  archive=$sandbox/up/SIG.$(extension_of "$format")
  make_archive "$format" "$archive" "FILE_ID.DIZ=$data/first" "DESC.SDI=$data/sdi1"
  cp -- "$data/old" "$target/FILE_ID.DIZ"
  ln -s -- ../../../outside "$target/DESC.SDI"
  picture=$(snapshot "$sandbox")
  start_adapter "$format" "$archive" "$target" VORTANEX_DESCRIBE_STOP_FOR_TEST=1
  name="$format SIG$signal during the extraction"
  if wait_for is_stopped "$adapter_pid"; then
    pass "$name: held with its work half done"
    if has_private_file "$target"; then
      pass "$name: its private files exist when the signal comes"
    else
      fail "$name: no private file while held" "$(ls -la "$target")"
    fi
  else
    fail "$name: never held" "$(cat "$scratch/err")"
  fi
  kill "-$signal" "$adapter_pid"
  kill -CONT "$adapter_pid"
  wait_adapter
  expect_status "$name: ended by the signal" "$((128 + $(kill -l "$signal")))"
  expect_snapshot "$name: the target byte for byte as before" "$sandbox" "$picture"
done

# SIGTERM at random moments (VORTANEX_SIGNAL_ROUNDS runs, default 30, spread over three formats):
# after each, no private file is left and FILE_ID.DIZ is whole, either the older one or the
# member's, and DESC.SDI is either absent or the member's.
exec 9<> <(:) # a pipe nobody writes to: `read -t` on it waits without a process
rounds=${VORTANEX_SIGNAL_ROUNDS:-30}
head -c 100000 /dev/urandom | od -An -tx1 >"$data/filler"
leftovers=0 mixed=0 ended_by_signal=0
for ((round = 0; round < rounds; round++)); do
  formats=(zip arj rar5)
  format=${formats[round % 3]}
  new_sandbox "random-signal-$round"
  archive=$sandbox/up/RANDOM.$(extension_of "$format")
  make_archive "$format" "$archive" "FILLER.BIN=$data/filler" "FILE_ID.DIZ=$data/first" "DESC.SDI=$data/sdi1"
  cp -- "$data/old" "$target/FILE_ID.DIZ"
  start_adapter "$format" "$archive" "$target"
  read -r -t "0.00$((RANDOM % 8 + 1))" -u 9 || true
  kill -TERM "$adapter_pid" 2>/dev/null || true
  wait_adapter
  ((status != 143)) || ended_by_signal=$((ended_by_signal + 1))
  has_private_file "$target" && leftovers=$((leftovers + 1))
  if ! { cmp -s "$target/FILE_ID.DIZ" "$data/old" || cmp -s "$target/FILE_ID.DIZ" "$data/first"; } ||
    { [[ -e $target/DESC.SDI ]] && ! cmp -s "$target/DESC.SDI" "$data/sdi1"; }; then
    mixed=$((mixed + 1))
  fi
done
exec 9<&-
if ((leftovers == 0)); then
  pass "SIGTERM at random moments, $rounds runs ($ended_by_signal ended by it): no private file left"
else
  fail "SIGTERM at random moments: private files left after $leftovers of $rounds runs"
fi
if ((mixed == 0)); then
  pass "SIGTERM at random moments: the description files always whole, old or new"
else
  fail "SIGTERM at random moments: $mixed of $rounds runs left a cut or foreign file"
fi

# Damaged archives of every format, a few bytes overwritten at random places
# (VORTANEX_MUTATION_ROUNDS, default 60; every other pass over the formats by the format's tool
# alone): the adapter ends with 0, 1 or 4, never by a signal or a sanitizer's report, and
# leaves nothing in the target but the two description files.
rounds=${VORTANEX_MUTATION_ROUNDS:-60}
mutation_formats=(zip arj lzh0 lzh1 lzh2 rar4 rar5 gzip garj)
bad_status=0 bad_tree=0
for format in "${mutation_formats[@]}"; do
  make_archive "$format" "$scratch/base-$format.$(extension_of "$format")" "README.TXT=$data/other" "DOCS/FILE_ID.DIZ=$data/first" \
    "DESC.SDI=$data/sdi1"
done
new_sandbox mutations
for ((round = 0; round < rounds; round++)); do
  format=${mutation_formats[round % ${#mutation_formats[@]}]}
  archive=$sandbox/up/MUTANT.$(extension_of "$format")
  cp -- "$scratch/base-$format.$(extension_of "$format")" "$archive"
  size=$(stat -c %s -- "$archive")
  for ((flip = 0; flip < 1 + RANDOM % 4; flip++)); do
    printf "\\x$(printf '%02x' $((RANDOM % 256)))" |
      dd of="$archive" bs=1 seek=$(((RANDOM * 32768 + RANDOM) % size)) conv=notrunc status=none
  done
  rm -f -- "$target/FILE_ID.DIZ" "$target/DESC.SDI"
  # Every other round reads with the format's tool alone (its headers read in-process).
  if ((round / ${#mutation_formats[@]} % 2 == 1)); then
    VORTANEX_DESCRIBE_TOOL_FOR_TEST=1 extract "$format" "$archive" "$target"
  else
    extract "$format" "$archive" "$target"
  fi
  # (A sanitizer's report also ends a run with 1: its text counts as a crash.)
  if ((status != 0 && status != 1 && status != 4)) || grep -q -e 'Sanitizer' -e 'runtime error' "$scratch/err"; then
    bad_status=$((bad_status + 1))
    cp -- "$archive" "$scratch/mutant-$round-$format"
    printf 'mutant %d (%s): exit status %s: %s\n' "$round" "$format" "$status" "$(head -c 200 "$scratch/err")"
  fi
  extra=$(tree_of "$target" | grep -v -x -e KEEP.TXT -e FILE_ID.DIZ -e DESC.SDI || true)
  if [[ -n $extra ]]; then
    bad_tree=$((bad_tree + 1))
    printf 'mutant %d (%s) left: %s\n' "$round" "$format" "$extra"
    rm -rf -- "${target:?}"/.vortanex-*
  fi
done
if ((bad_status == 0)); then
  pass "$rounds damaged archives: every run ended with 0, 1 or 4"
else
  fail "$bad_status of $rounds damaged archives ended otherwise"
fi
if ((bad_tree == 0)); then
  pass "$rounds damaged archives: nothing but the description files in the target"
else
  fail "$bad_tree of $rounds damaged archives left something else in the target"
fi

# Without the signal the same held run goes on and places both files.
new_sandbox zip-held-then-continued
archive=$sandbox/up/HELD.ZIP
make_archive zip "$archive" "FILE_ID.DIZ=$data/first" "DESC.SDI=$data/sdi1"
before=$(tree_of "$sandbox")
start_adapter zip "$archive" "$target" VORTANEX_DESCRIBE_STOP_FOR_TEST=1
wait_for is_stopped "$adapter_pid" || true
kill -CONT "$adapter_pid"
wait_adapter
check_outcome "zip held, then continued" 0 "FILE_ID.DIZ=$data/first" "DESC.SDI=$data/sdi1"

# ----------------------------------------------------------------------------------------------
# ARJ members are unpacked by arj. An arj that hangs: a stop signal ends the adapter and the tool
# with it; at the time limit the tool is killed and the adapter fails. Nothing is left either way.

mkdir -p -- "$scratch/fakebin"
cat >"$scratch/fakebin/arj" <<'EOF'
#!/bin/bash
printf '%s\n' "$$" >"$HANGING_PID_FILE"
exec sleep 300
EOF
chmod +x "$scratch/fakebin/arj"
for way in TERM timeout; do
  new_sandbox "arj-hanging-arj-$way"
  archive=$sandbox/up/HANG.ARJ
  make_archive arj "$archive" "FILE_ID.DIZ=$data/first"
  cp -- "$data/old" "$target/FILE_ID.DIZ"
  picture=$(snapshot "$sandbox")
  pid_file=$scratch/hanging-$way.pid
  rm -f -- "$pid_file"
  start_adapter arj "$archive" "$target" "PATH=$scratch/fakebin:$PATH" "HANGING_PID_FILE=$pid_file" \
    VORTANEX_TOOL_TIMEOUT=2
  name="arj with a hanging arj ($way)"
  if wait_for test -s "$pid_file"; then
    pass "$name: the tool started"
  else
    fail "$name: the tool never started" "$(cat "$scratch/err")"
  fi
  tool_pid=$(cat "$pid_file" 2>/dev/null || echo 0)
  [[ $way != TERM ]] || kill -TERM "$adapter_pid"
  wait_adapter
  if [[ $way == TERM ]]; then
    expect_status "$name: ended by the signal" 143
  else
    expect_status "$name: failed at the time limit" 1
  fi
  if ((tool_pid > 0)) && wait_for is_gone "$tool_pid"; then
    pass "$name: the tool is gone"
  else
    fail "$name: the tool ($tool_pid) survived"
    kill -KILL "$tool_pid" 2>/dev/null || true
  fi
  expect_snapshot "$name: the target byte for byte as before" "$sandbox" "$picture"
done

# ----------------------------------------------------------------------------------------------
# What libarchive cannot read goes to the format's tool (unzip, lhasa, unar). A tool that
# hangs, one that leaves a link (to a file outside holding the member's very bytes) where the
# member should be and one that unpacks the member's bytes and one file more: the adapter ends or
# fails, never follows the link, never takes what is not the member alone, and leaves the target
# byte for byte as before.

cp932_dir=$(printf '\x93\xfa\x96\x7b')
mkdir -p -- "$scratch/fakezip" "$scratch/fakelzh" "$scratch/fakerar"
{
  printf '#!/bin/bash\n'
  printf '# A stand-in for unzip, lhasa or unar: FAKE_BEHAVIOUR hang, link or more.\n'
  printf 'out=. previous=\n'
  printf 'for argument; do\n'
  printf '  case $previous:$argument in -d:* | -o:*) out=$argument ;; *:eqw=*) out=${argument#eqw=} ;; esac\n'
  printf '  previous=$argument\n'
  printf 'done\n'
  printf 'case $FAKE_BEHAVIOUR in\n'
  printf '  hang) printf "%%s\\n" "$$" >"$HANGING_PID_FILE"; exec sleep 300 ;;\n'
  printf '  link) ln -s -- "$OUTSIDE_FILE" "$out/MEMBER"; ln -s -- "$OUTSIDE_FILE" "$out/member" ;;\n'
  printf '  more) cp -- "$OUTSIDE_FILE" "$out/MEMBER"; cp -- "$OUTSIDE_FILE" "$out/member"; : >"$out/OTHER" ;;\n'
  printf 'esac\n'
} >"$scratch/fakebin/tool"
chmod +x "$scratch/fakebin/tool"
ln -s -- ../fakebin/tool "$scratch/fakezip/unzip"
ln -s -- ../fakebin/tool "$scratch/fakelzh/lhasa"
ln -s -- ../fakebin/tool "$scratch/fakerar/unar"
# format | what sends it to the tool | the directory of the stand-in
while IFS='|' read -r format why fakes; do
  for behaviour in hang link more; do
    ways=(status)
    [[ $behaviour != hang ]] || ways=(TERM timeout)
    for way in "${ways[@]}"; do
      new_sandbox "tool-$format-$behaviour-$way"
      archive=$sandbox/up/TOOL.$(extension_of "$format")
      if [[ $why == damaged ]]; then
        make_archive "$format" "$archive" "FILE_ID.DIZ=$data/damaged"
        damage "$archive" DAMAGE-ME
        cp -- "$data/damaged" "$scratch/outside.txt"
      else
        make_archive "$format" "$archive" "$cp932_dir/FILE_ID.DIZ=$data/first"
        cp -- "$data/first" "$scratch/outside.txt"
      fi
      cp -- "$scratch/outside.txt" "$scratch/outside.before"
      cp -- "$data/old" "$target/FILE_ID.DIZ"
      picture=$(snapshot "$sandbox")
      pid_file=$scratch/tool-$format-$behaviour-$way.pid
      rm -f -- "$pid_file"
      start_adapter "$format" "$archive" "$target" "PATH=$scratch/$fakes:$PATH" "FAKE_BEHAVIOUR=$behaviour" \
        "HANGING_PID_FILE=$pid_file" "OUTSIDE_FILE=$scratch/outside.txt" VORTANEX_TOOL_TIMEOUT=2
      name="$format ($why) with a tool that does '$behaviour' ($way)"
      tool_pid=0
      if [[ $behaviour == hang ]]; then
        if wait_for test -s "$pid_file"; then
          pass "$name: the tool started"
        else
          fail "$name: the tool never started" "$(cat "$scratch/err")"
        fi
        tool_pid=$(cat "$pid_file" 2>/dev/null || echo 0)
        [[ $way != TERM ]] || kill -TERM "$adapter_pid"
      fi
      wait_adapter
      if [[ $way == TERM ]]; then
        expect_status "$name: ended by the signal" 143
      else
        expect_status "$name: failed" 1
      fi
      if [[ $behaviour == hang ]]; then
        if ((tool_pid > 0)) && wait_for is_gone "$tool_pid"; then
          pass "$name: the tool is gone"
        else
          fail "$name: the tool ($tool_pid) survived"
          kill -KILL "$tool_pid" 2>/dev/null || true
        fi
      fi
      expect_snapshot "$name: the target byte for byte as before" "$sandbox" "$picture"
      expect_same "$name: the file outside is untouched" "$scratch/outside.txt" "$scratch/outside.before"
    done
  done
done <<'CASES'
gzip|damaged|fakezip
lzh1|cp932|fakelzh
lzh2|cp932|fakelzh
rar4|damaged|fakerar
CASES

# The extractor in the tools directory, itself named arj, is never taken for the tool: with that
# directory first on PATH the real arj is still the one started.
new_sandbox arj-tools-on-path
make_archive arj "$sandbox/up/SELF.ARJ" "FILE_ID.DIZ=$data/first"
before=$(tree_of "$sandbox")
run timeout 30 env "PATH=$ADAPTERS:$PATH" "$ADAPTERS/arj" X "$sandbox/up/SELF.ARJ" "$target/" FILE_ID.DIZ DESC.SDI
check_outcome "arj with the tools directory on PATH" 0 "FILE_ID.DIZ=$data/first"

# Members that arj packs to exactly their own size (method 1, as it does for these 59-byte
# texts): unar cannot read some of them ("Attempted to read more data than was available").
new_sandbox arj-packed-to-own-size
for n in 12 20 21 22 33; do
  text "$data/game$n" "GAME $n - benchmark upload" "A second line of description."
  stage "$scratch/packed$n" "FILE_ID.DIZ=$data/game$n" "DESC.SDI=$data/sdi1"
  (cd -- "$scratch/packed$n" && arj a -m1 -y "$sandbox/up/GAME$n.ARJ" FILE_ID.DIZ DESC.SDI </dev/null >/dev/null)
done
if command -v lsar >/dev/null && ! lsar -t "$sandbox/up/GAME12.ARJ" >/dev/null 2>&1; then
  pass "unar cannot read GAME12.ARJ (the case is the one meant)"
else
  printf 'NOTE: this unar reads GAME12.ARJ; the case still runs\n'
fi
for n in 12 20 21 22 33; do
  rm -f -- "$target/FILE_ID.DIZ" "$target/DESC.SDI"
  before=$(tree_of "$sandbox")
  extract arj "$sandbox/up/GAME$n.ARJ" "$target"
  check_outcome "arj GAME$n, its FILE_ID.DIZ packed to its own size" 0 "FILE_ID.DIZ=$data/game$n" "DESC.SDI=$data/sdi1"
done

finish
