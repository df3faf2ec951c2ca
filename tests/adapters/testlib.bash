# tests/adapters/testlib.bash - checks, scratch space and archive making for the adapter tests.
#
# Sourced by the test scripts. Needs ADAPTERS (the adapters directory of the build tree) and
# MAKE_ARCHIVE (the stored-archive writer) in the environment. Each check prints PASS or FAIL with
# its name; finish() ends the script with status 1 when any check failed.

set -euo pipefail
export LC_ALL=C
: "${ADAPTERS:?ADAPTERS must name the adapters directory}"
: "${MAKE_ARCHIVE:?MAKE_ARCHIVE must name the make_archive program}"

checks=0
failures=0
scratch=$(mktemp -d "${TMPDIR:-/tmp}/vortanex-adapter-test.XXXXXX")
# The main shell's exit alone: a child forked for a background command takes the EXIT trap
# along until it execs, and a signal in that moment would run the removal there.
trap '[[ $BASHPID != "$$" ]] || { rm -rf -- "$scratch"; }' EXIT

pass() {
  checks=$((checks + 1))
  printf 'PASS %s\n' "$1"
}
fail() {
  checks=$((checks + 1))
  failures=$((failures + 1))
  printf 'FAIL %s\n' "$1"
  shift
  local line
  for line; do printf '     %s\n' "$line"; done
}

finish() {
  if ((failures > 0)); then
    printf '%d of %d checks FAILED\n' "$failures" "$checks"
    exit 1
  fi
  printf 'all %d checks passed\n' "$checks"
  exit 0
}

# skip_without TOOL... - status 77 (skipped) when a tool is truly not installed.
skip_without() {
  local tool
  for tool; do
    if ! command -v "$tool" >/dev/null 2>&1; then
      printf 'SKIP: %s is not installed\n' "$tool"
      exit 77
    fi
  done
}

# run COMMAND... - runs it, keeping its status in $status and its output in $scratch/out, err.
run() {
  status=0
  "$@" >"$scratch/out" 2>"$scratch/err" || status=$?
}

expect_status() {
  local name=$1 want=$2
  if [[ $status == "$want" ]]; then
    pass "$name: exit status $want"
  else
    fail "$name: exit status $status, expected $want" "stdout: $(head -c 400 "$scratch/out")" "stderr: $(head -c 400 "$scratch/err")"
  fi
}

# expect_nonzero NAME - the last run failed (any status but 0).
expect_nonzero() {
  if [[ $status != 0 ]]; then
    pass "$1: exit status $status (failure)"
  else
    fail "$1: exit status 0, expected a failure" "stdout: $(head -c 400 "$scratch/out")"
  fi
}

# expect_same NAME ACTUAL_FILE EXPECTED_FILE - both exist and hold the same bytes.
expect_same() {
  if [[ -f $2 && ! -L $2 ]] && cmp -s -- "$2" "$3"; then
    pass "$1"
  elif [[ -e $2 || -L $2 ]]; then
    fail "$1: $2 differs from $3" "$(od -c -- "$2" | head -5)"
  else
    fail "$1: $2 does not exist"
  fi
}

expect_absent() {
  if [[ -e $2 || -L $2 ]]; then
    fail "$1: $2 exists"
  else
    pass "$1"
  fi
}

expect_present() {
  if [[ -e $2 ]]; then
    pass "$1"
  else
    fail "$1: $2 does not exist"
  fi
}

# expect_grep NAME FILE PATTERN - FILE holds a line matching the extended regular expression.
expect_grep() {
  if grep -Eq -- "$3" "$2"; then
    pass "$1"
  else
    fail "$1: no line matches /$3/ in $(basename -- "$2")" "$(head -c 600 -- "$2")"
  fi
}

# tree_of DIR - every path under DIR, relative, sorted, one per line (types marked: / dir, @ link).
tree_of() {
  (cd -- "$1" && find . -mindepth 1 \( -type d -printf '%P/\n' \) -o \( -type l -printf '%P@\n' \) -o -printf '%P\n') | sort
}

# expect_tree NAME DIR EXPECTED... - DIR holds exactly the listed paths.
expect_tree() {
  local name=$1 dir=$2
  shift 2
  local want got
  want=$(printf '%s\n' "$@" | sed '/^$/d' | sort)
  got=$(tree_of "$dir")
  if [[ $got == "$want" ]]; then
    pass "$name"
  else
    fail "$name: unexpected contents of $dir" "expected: $(printf '%s' "$want" | tr '\n' ' ')" "found:    $(printf '%s' "$got" | tr '\n' ' ')"
  fi
}

# ----------------------------------------------------------------------------------------------
# Archives. Members are given as NAME=SOURCE pairs; each format's own Debian tool writes the
# archive where there is one (zip, arj), the stored-archive writer otherwise (LZH, RAR 4, RAR 5)
# and wherever a member name must stay as given (arj drops "../" from the names it stores).

# stage DIR NAME=SOURCE... - copies each SOURCE to DIR/NAME.
stage() {
  local dir=$1 pair name
  shift
  mkdir -p -- "$dir"
  for pair; do
    name=${pair%%=*}
    mkdir -p -- "$(dirname -- "$dir/$name")"
    cp -- "${pair#*=}" "$dir/$name"
  done
}

member_names() {
  local pair
  for pair; do printf '%s\n' "${pair%%=*}"; done
}

# make_archive FORMAT OUTPUT NAME=SOURCE... - FORMAT: zip, arj (the real tools, members stored so
# that a test can damage them), gzip (the generator's ZIP), garj, lzh0, lzh1, lzh2, lzh2-unicode
# (names in UTF-16 only), rar4, rar4u (names also in UTF-16), rar5, rar4-volume, rar5-volume (the
# first volume of a RAR volume set).
make_archive() {
  local format=$1 output=$2
  shift 2
  local -a names
  mapfile -t names < <(member_names "$@")
  rm -f -- "$output"
  case $format in
    zip | arj)
      local stage_dir
      stage_dir=$(mktemp -d "$scratch/stage.XXXXXX")
      # Members that climb out are staged below two levels of directories and named from there.
      local inner=$stage_dir/s1/s2
      stage "$inner" "$@"
      if [[ $format == zip ]]; then
        (cd -- "$inner" && zip -q -0 -X "$output" -- "${names[@]}")
      else
        (cd -- "$inner" && arj a -m0 -y "$output" -- "${names[@]}" </dev/null >/dev/null)
      fi
      ;;
    gzip | garj | lzh0 | lzh1 | lzh2 | lzh2-unicode | rar4 | rar4u | rar5 | rar4-volume | rar5-volume)
      local -a args=()
      local pair
      for pair; do args+=("${pair%%=*}" "${pair#*=}"); done
      local generator_format=${format#g}
      [[ $format != gzip ]] || generator_format=zip
      "$MAKE_ARCHIVE" "$generator_format" "$output" "${args[@]}"
      ;;
    *)
      printf 'make_archive: unknown format %s\n' "$format" >&2
      return 1
      ;;
  esac
}

# damage FILE TEXT - overwrites the first byte of the first occurrence of TEXT in FILE, so that
# the member holding it no longer matches its checksum.
damage() {
  local offset
  offset=$(grep -obUa -- "$2" "$1" | head -1 | cut -d: -f1)
  [[ -n $offset ]] || {
    printf 'damage: %s not found in %s\n' "$2" "$1" >&2
    return 1
  }
  printf '#' | dd of="$1" bs=1 seek="$offset" conv=notrunc status=none
}

# text FILE LINE... - writes a DOS text file (CR LF line ends).
text() {
  local file=$1 line
  shift
  : >"$file"
  for line; do printf '%s\r\n' "$line" >>"$file"; done
}
