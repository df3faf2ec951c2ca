# tests/boards/boards_lib.bash - the uploads and the VORTANEX board both board models use: real
# archives (a good ZIP with FILE_ID.DIZ, one without, one PROBOARD.LOG names a duplicate, a
# damaged one, an infected one with the test's own ClamAV signature, an ARJ to convert), the
# board set up as docs/recipes/README.md says (Scan=1, UseTHDPRO=1, UpdateFilebase=0,
# UploadMultiplier=0, ArchiveConversion=1), and the recipe's command line read from its page.
# Sourced after tests/adapters/testlib.bash and run_lib.bash; needs VORTANEX and SOURCE_DIR.

: "${VORTANEX:?VORTANEX must name the vortanex binary}"
: "${SOURCE_DIR:?SOURCE_DIR must name the source tree}"
skip_without zip unzip arj clamscan
if ! command -v clamd >/dev/null 2>&1 && [[ ! -x /usr/sbin/clamd ]]; then
  printf 'SKIP: clamd (clamav-daemon) is not installed\n'
  exit 77
fi

mkdir -p -- "$scratch/data" "$scratch/tmp" "$scratch/archives"
export TMPDIR=$scratch/tmp
marker="VORTANEX-HARMLESS-TEST-MARKER-$$-9E8D7C6B"
mkdir -p -- "$scratch/db"
printf 'Vortanex.Test.Marker:0:*:%s\n' "$(printf '%s' "$marker" | od -An -tx1 | tr -d ' \n')" >"$scratch/db/vortanex-test.ndb"
# The board's environment hands the scanner's database on, as the recipes say.
export VORTANEX_CLAMAV_DB=$scratch/db/vortanex-test.ndb

archives=$scratch/archives
text "$scratch/data/good" "A good upload" "second line of its FILE_ID.DIZ"
text "$scratch/data/more" "Another good one"
text "$scratch/data/old" "Old upload, announced as a duplicate"
text "$scratch/data/damaged" "DAMAGE-ME: this FILE_ID.DIZ no longer matches its CRC"
text "$scratch/data/infected" "This member carries the marker $marker"
text "$scratch/data/game" "GAME 2.0 converted from ARJ"
text "$scratch/data/readme" "Read me."
make_archive zip "$archives/GOOD.ZIP" "FILE_ID.DIZ=$scratch/data/good" "README.TXT=$scratch/data/readme"
make_archive zip "$archives/MORE.ZIP" "FILE_ID.DIZ=$scratch/data/more"
make_archive zip "$archives/NODIZ.ZIP" "README.TXT=$scratch/data/readme"
make_archive zip "$archives/OLD.ZIP" "FILE_ID.DIZ=$scratch/data/old"
make_archive zip "$archives/BROKEN.ZIP" "FILE_ID.DIZ=$scratch/data/damaged"
damage "$archives/BROKEN.ZIP" DAMAGE-ME
make_archive zip "$archives/INFECTED.ZIP" "FILE_ID.DIZ=$scratch/data/good" "DOCS/INFECTED.TXT=$scratch/data/infected"
make_archive arj "$archives/GAME.ARJ" "FILE_ID.DIZ=$scratch/data/game" "GAME.EXE=$scratch/data/readme"

# recipe_board - the VORTANEX directory of the recipes, on this machine.
recipe_board() {
  new_board Scan=1 UseTHDPRO=1 THDDirectory='T:\' UpdateFilebase=0 UploadMultiplier=0 ArchiveConversion=1 ShowResult=1
  printf '! 01-Jan-95 12:00:00 DUPE OLD.ZIP is already online\r\n' >"$board/PB/PROBOARD.LOG"
}

# recipe_command PAGE - the page's ```vortanex-command block.
recipe_command() {
  awk '/^```vortanex-command$/ { inside = 1; next } inside && /^```$/ { exit } inside { print }' \
    "$SOURCE_DIR/docs/recipes/$1"
}
