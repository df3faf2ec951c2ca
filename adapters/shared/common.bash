# adapters/shared/common.bash - what every VORTANEX adapter shares: strict mode, messages, settings,
# running tools with a time limit, and the private work directory.
#
# Sourced by the bash adapters (thdpro, skullchk, pbutil) from lib/ beside them, never run on its
# own.
# The adapter sets vx_self (its own resolved path) and vx_program (its name for messages) first.

set -euo pipefail
shopt -s extglob
export LC_ALL=C
# The DOS programs never read their standard input here; no tool may wait on it either.
exec </dev/null

vx_lib=${vx_self%/*}/lib
vx_adapters=${vx_self%/*}

# ----------------------------------------------------------------------------------------------
# Messages: stdout carries what the DOS program would print, stderr the reasons for a failure.

vx_say() { printf '%s\n' "$*"; }
vx_warn() { printf '%s: %s\n' "$vx_program" "$*" >&2; }
# vx_die CODE TEXT... - reports TEXT on stderr and ends the adapter with exit status CODE.
vx_die() {
  local code=$1
  shift
  vx_warn "$@"
  exit "$code"
}

# ----------------------------------------------------------------------------------------------
# Settings: the environment first, then the file adapters.conf beside the adapters
# (or the file named by VORTANEX_ADAPTERS_CONF). The file holds NAME=VALUE lines; it is read
# as data, never run. (Results go to variables, not through $(...): every fork counts when a
# board describes 99 uploads.)

# vx_setting NAME - sets vx_value to the setting (empty when it is nowhere).
vx_setting() {
  local name=$1
  vx_value=${!name:-}
  [[ -z $vx_value ]] || return 0
  local conf=${VORTANEX_ADAPTERS_CONF:-$vx_adapters/adapters.conf} line
  [[ -f $conf && -r $conf ]] || return 0
  while IFS= read -r line || [[ -n $line ]]; do
    line=${line%$'\r'}
    [[ $line =~ ^[[:space:]]*([A-Za-z_][A-Za-z0-9_]*)[[:space:]]*=[[:space:]]*(.*)$ ]] || continue
    [[ ${BASH_REMATCH[1]} == "$name" ]] || continue
    line=${BASH_REMATCH[2]}
    vx_value=${line%%+([[:space:]])}
    return 0
  done <"$conf"
}

# vx_number_setting NAME DEFAULT VARIABLE - sets VARIABLE to the setting when it is a whole
# positive number, else to DEFAULT.
vx_number_setting() {
  vx_setting "$1"
  if [[ $vx_value =~ ^[0-9]{1,15}$ ]] && ((10#$vx_value > 0)); then
    printf -v "$3" '%s' "$((10#$vx_value))"
  else
    [[ -z $vx_value ]] || vx_warn "ignoring $1=$vx_value: not a positive whole number"
    printf -v "$3" '%s' "$2"
  fi
}

# ----------------------------------------------------------------------------------------------
# No prompts, ever. A tool that finds a terminal may ask for a password, a disk or an overwrite
# (and on a board that terminal is the caller's). When the adapter has a controlling terminal it
# runs itself again in a session of its own, which has none, and passes on its exit status;
# TERM, INT and HUP are handed on to it.

vx_detach() {
  [[ -z ${VORTANEX_ADAPTER_DETACHED:-} ]] || return 0
  { : </dev/tty; } 2>/dev/null || return 0
  export VORTANEX_ADAPTER_DETACHED=1
  setsid -- "$vx_self" "$@" &
  local child=$! status
  trap 'kill -TERM "$child" 2>/dev/null || true' TERM INT HUP
  while :; do
    status=0
    wait "$child" || status=$?
    kill -0 "$child" 2>/dev/null || break
  done
  exit "$status"
}

# vx_run TOOL ARGS... - runs a tool with the time limit VORTANEX_TOOL_TIMEOUT (seconds, default
# 120); a tool still running then is stopped (exit status 124 or 137).
vx_run() {
  timeout -k 5 "$vx_tool_timeout" "$@"
}

# vx_need TOOL... - ends the adapter (status 3) when a tool is not installed.
vx_need() {
  local tool
  for tool; do
    command -v -- "$tool" >/dev/null 2>&1 || vx_die 3 "$tool is not installed (Debian package: $(vx_package_of "$tool"))"
  done
}

vx_package_of() {
  case $1 in
    unzip | zip) printf '%s' "$1" ;;
    lsar | unar) printf 'unar' ;;
    arj) printf 'arj' ;;
    lhasa) printf 'lhasa' ;;
    clamscan) printf 'clamav' ;;
    *) printf '%s' "$1" ;;
  esac
}

# ----------------------------------------------------------------------------------------------
# Private work directory: made with mktemp (mode 0700) under PARENT, removed when the adapter ends
# however it ends. Sets vx_work.

vx_work=""
vx_cleanup() {
  if [[ -n $vx_work && -d $vx_work ]]; then
    rm -rf -- "$vx_work"
  fi
}
vx_make_work() {
  local parent=$1
  # No room or an I/O error where the work directory goes: the adapter cannot do its job (3).
  vx_work=$(mktemp -d -- "${parent%/}/.vortanex-${vx_program}.XXXXXX") || vx_die 3 "cannot make a work directory in $parent"
  trap vx_cleanup EXIT
  trap 'exit 129' HUP
  trap 'exit 130' INT
  trap 'exit 143' TERM
}

# vx_absolute PATH - PATH made absolute against the current directory.
vx_absolute() {
  if [[ $1 == /* ]]; then printf '%s' "$1"; else printf '%s/%s' "$PWD" "$1"; fi
}

# vx_link_input PATH NAME [alone] - sets vx_input to the path the tools are given for the upload:
# a symbolic link named NAME in the work directory. lsar and unar look beside an archive for
# more volumes of it (GAME1.RAR and GAME2.RAR, two uploads, would be read as one archive), so
# with "alone" the link is always made; unzip is given the upload's absolute path unless that
# holds a character it reads as a wildcard (*, ?, [, ], backslash).
vx_link_input() {
  if [[ $1 == /* ]]; then vx_input=$1; else vx_input=$PWD/$1; fi
  if [[ ${3:-} == alone || $vx_input == *[][*?\\]* ]]; then
    ln -s -- "$vx_input" "$vx_work/$2"
    vx_input=$vx_work/$2
  fi
}

# vx_one_line FILE [STATUS] - the first 300 bytes of a tool's messages, on one line; when it
# wrote none, its exit status.
vx_one_line() {
  if [[ -s $1 ]]; then
    head -c 300 -- "$1" | tr '\n\r\t' '   '
  else
    printf 'no message, exit status %s' "${2:-unknown}"
  fi
}

# vx_file_size PATH - the size of a file in bytes.
vx_file_size() {
  stat -c %s -- "$1"
}

vx_number_setting VORTANEX_TOOL_TIMEOUT 120 vx_tool_timeout
