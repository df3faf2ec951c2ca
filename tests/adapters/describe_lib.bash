# tests/adapters/describe_lib.bash - starting the extraction adapters as the plug-in does, and
# checking a sandbox after them. Sourced after testlib.bash by the describe tests.
#
# A sandbox holds the archive in up/ and the target w/a/b/target/ (with KEEP.TXT in it); the
# adapter is started inside the target.

# extract FORMAT ARCHIVE TARGET - starts the adapter for FORMAT the way the plug-in's command does.
extract() {
  local format=$1 archive=$2 target=$3
  case $format in
    zip | gzip) run env -C "$target" "$ADAPTERS/pkunzip" "$archive" FILE_ID.DIZ DESC.SDI "$target/" ;;
    arj | garj) run env -C "$target" "$ADAPTERS/arj" X "$archive" "$target/" FILE_ID.DIZ DESC.SDI ;;
    rar4 | rar4u | rar5) run env -C "$target" "$ADAPTERS/rar" X -c- -ems- -std -dh -y -bw "$archive" "$target/" FILE_ID.DIZ DESC.SDI ;;
    lzh0 | lzh1 | lzh2 | lzh2-unicode) run env -C "$target" "$ADAPTERS/lha" E "$archive" "$target/" FILE_ID.DIZ DESC.SDI ;;
  esac
}

extension_of() {
  case $1 in
    zip | gzip) printf ZIP ;;
    arj | garj) printf ARJ ;;
    rar4 | rar4u | rar5) printf RAR ;;
    lzh0 | lzh1 | lzh2 | lzh2-unicode) printf LZH ;;
  esac
}

# new_sandbox NAME - sets sandbox and target, with KEEP.TXT in the target.
new_sandbox() {
  sandbox=$scratch/$1
  target=$sandbox/w/a/b/target
  mkdir -p -- "$sandbox/up" "$target"
  printf 'keep me\n' >"$target/KEEP.TXT"
}

# check_outcome NAME STATUS NAME=SOURCE... - the status, and the sandbox holds what it held before
# plus exactly the expected description files with the expected bytes.
check_outcome() {
  local name=$1 want_status=$2
  shift 2
  expect_status "$name" "$want_status"
  local -a expected=()
  mapfile -t expected <<<"$before"
  local pair
  for pair; do
    expected+=("w/a/b/target/${pair%%=*}")
  done
  expect_tree "$name: nothing but the description files written" "$sandbox" "${expected[@]}"
  for pair; do
    expect_same "$name: ${pair%%=*} holds the member's bytes" "$target/${pair%%=*}" "${pair#*=}"
  done
  expect_same "$name: KEEP.TXT untouched" "$target/KEEP.TXT" <(printf 'keep me\n')
}

