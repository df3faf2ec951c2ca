#!/usr/bin/env bash
# tests/package/package_test.sh - the Debian package: cpack builds it from the build tree, its
# control fields and files are as they should be, and the binary unpacked from it (dpkg-deb -x)
# finds its adapters beside it, checks a board and processes an upload.
#
# Needs BUILD (the build tree) and SOURCE (the source tree) in the environment.
set -euo pipefail
export LC_ALL=C
: "${BUILD:?BUILD must name the build tree}"
: "${SOURCE:?SOURCE must name the source tree}"

checks=0
failures=0
scratch=$(mktemp -d "${TMPDIR:-/tmp}/vortanex-package-test.XXXXXX")
# The main shell's exit alone: a child forked for a background command takes the EXIT trap
# along until it execs, and a signal in that moment would run the removal there.
trap '[[ $BASHPID != "$$" ]] || { rm -rf -- "$scratch"; }' EXIT
check() {  # check NAME COMMAND... - PASS when the command succeeds
  local name=$1
  shift
  checks=$((checks + 1))
  if "$@" >"$scratch/out" 2>&1; then
    printf 'PASS %s\n' "$name"
  else
    failures=$((failures + 1))
    printf 'FAIL %s\n' "$name"
    sed 's/^/     /' "$scratch/out" | head -20
  fi
}
has_line() { grep -qxF -- "$2" "$1"; }
holds() { grep -qF -- "$2" "$1"; }

(cd "$BUILD" && cpack -G DEB -B "$scratch/pkg") >"$scratch/cpack.log" 2>&1 || {
  cat "$scratch/cpack.log"
  exit 1
}
debs=("$scratch"/pkg/vortanex_*.deb)
check "cpack made one vortanex_*.deb" test "${#debs[@]}" -eq 1 -a -f "${debs[0]}"
deb=${debs[0]}

# ---- the control fields
depends=$(dpkg-deb -f "$deb" Depends)
recommends=$(dpkg-deb -f "$deb" Recommends)
for package in unzip unar arj lhasa libarchive13; do
  check "depends on $package" grep -qE "(^|, )$package( |,|$)" <<<"$depends"
done
for package in clamav clamav-daemon; do
  check "recommends $package" grep -qE "(^|, )$package( |,|$)" <<<"$recommends"
done
check "the package is named vortanex" test "$(dpkg-deb -f "$deb" Package)" = vortanex

# ---- the files
dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\./|/|' >"$scratch/files"
for file in /usr/bin/vortanex /usr/lib/vortanex/adapters/pkunzip /usr/lib/vortanex/adapters/arj \
  /usr/lib/vortanex/adapters/rar /usr/lib/vortanex/adapters/lha /usr/lib/vortanex/adapters/thdpro \
  /usr/lib/vortanex/adapters/skullchk /usr/lib/vortanex/adapters/pbutil \
  /usr/lib/vortanex/adapters/lib/scan.bash /usr/share/man/man1/vortanex.1.gz \
  /usr/share/doc/vortanex/examples/VORTANEX.INI /usr/share/doc/vortanex/recipes/synchronet.md; do
  check "holds $file" has_line "$scratch/files" "$file"
done

root=$scratch/root
dpkg-deb -x "$deb" "$root"
zcat "$root/usr/share/man/man1/vortanex.1.gz" >"$scratch/man"
check "the manual page has its exit statuses" holds "$scratch/man" ".SH EXIT STATUS"

# ---- the unpacked binary over a board laid out like the example INI expects
board=$scratch/board
mkdir -p "$board/PB/PEX" "$board/WORK" "$board/FILES/UPLOADS"
cp "$root/usr/share/doc/vortanex/examples/VORTANEX.INI" "$board/PB/PEX/"
: >"$board/PB/PROBOARD.LOG"
cd "$scratch"
set +e
"$root/usr/bin/vortanex" --drive "C=$board" --check >"$scratch/check" 2>&1
status=$?
set -e
check "--check from the unpacked tree: the board would work" test "$status" -eq 0
check "--check finds the adapters beside the binary" \
  holds "$scratch/check" "starts $root/usr/lib/vortanex/adapters/pkunzip"
check "--check: drive T: is the unpacked adapters directory" \
  holds "$scratch/check" "-> $root/usr/lib/vortanex/adapters/"

printf 'From the package\r\n' >"$scratch/FILE_ID.DIZ"
(cd "$scratch" && zip -q -X "$board/FILES/UPLOADS/PKG.ZIP" FILE_ID.DIZ)
set +e
"$root/usr/bin/vortanex" --drive "C=$board" --charset cp437 --report "$scratch/report" \
  "$board/FILES/UPLOADS/PKG.ZIP" </dev/null >/dev/null 2>"$scratch/err"
status=$?
set -e
check "a run from the unpacked tree lists the upload (exit 0)" test "$status" -eq 0
check "the unpacked pkunzip adapter imported its FILE_ID.DIZ" \
  holds "$board/FILES/UPLOADS/FILES.BBS" "PKG.ZIP From the package"
check "the report says listed" holds "$scratch/report" '"outcome":"listed","description":"FILE_ID.DIZ"'

if ((failures > 0)); then
  printf '%d of %d checks FAILED\n' "$failures" "$checks"
  exit 1
fi
printf 'all %d checks passed\n' "$checks"
