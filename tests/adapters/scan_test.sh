#!/usr/bin/env bash
# tests/adapters/scan_test.sh - the thdpro and skullchk adapters: ClamAV scan with a database made
# here, integrity tests of real archives, and the conversion, which removes the original only when
# the new archive is complete and tests good.
source "$(dirname -- "${BASH_SOURCE[0]}")/testlib.bash"
skip_without zip unzip arj lsar unar lhasa
# The scanner starts a clamd of its own (Debian's clamav-daemon, in /usr/sbin).
if ! command -v clamd >/dev/null 2>&1 && [[ ! -x /usr/sbin/clamd ]]; then
  printf 'SKIP: clamd (clamav-daemon) is not installed\n'
  exit 77
fi

data=$scratch/data
mkdir -p -- "$data" "$scratch/tmp"
export TMPDIR=$scratch/tmp

# A harmless marker string and a ClamAV body-signature database (.ndb) that knows it.
marker="VORTANEX-HARMLESS-TEST-MARKER-$$-0F1E2D3C"
mkdir -p -- "$scratch/db"
printf 'Vortanex.Test.Marker:0:*:%s\n' "$(printf '%s' "$marker" | od -An -tx1 | tr -d ' \n')" >"$scratch/db/vortanex-test.ndb"
export VORTANEX_CLAMAV_DB=$scratch/db/vortanex-test.ndb

text "$data/clean.txt" "An ordinary text file" "with two lines"
# The marker among many alike lines: deflate shrinks it, so no compressed archive shows it plainly.
padding=()
for ((i = 1; i <= 200; i++)); do padding+=("padding line $i"); done
text "$data/infected.txt" "This text carries the marker: $marker" "${padding[@]}"
text "$data/diz" "GAME 1.0 - a test game" "second line of the description"
text "$data/readme" "Read me first."
# Bytes that compress badly, so the archives hold a member of some size.
head -c 20000 /dev/urandom >"$data/game.exe"
text "$data/damaged" "DAMAGE-ME: this member no longer matches its CRC"

upload=$scratch/upload
mkdir -p -- "$upload"

# scan FORM FILE [SWITCH] - FORM thdpro or skullchk; SWITCH zip, arj, rar or lzh in its own form.
scan() {
  local form=$1 file=$2 target=${3:-}
  local -a switch=()
  case $form:$target in
    thdpro:lzh) switch=(TOLHA) ;;
    skullchk:lzh) switch=(/.LHA) ;;
    thdpro:?*) switch=("TO${target^^}") ;;
    skullchk:?*) switch=("/.${target^^}") ;;
  esac
  run "$ADAPTERS/$form" "$file" "${switch[@]}"
}

fresh_upload() {
  rm -rf -- "$upload"
  mkdir -p -- "$upload"
}

# ----------------------------------------------------------------------------------------------
# The virus scan: clean files pass, a file carrying the marker fails, in every format.

fresh_upload
cp -- "$data/clean.txt" "$upload/README.TXT"
cp -- "$data/infected.txt" "$upload/INFECTED.TXT"
make_archive zip "$upload/CLEAN.ZIP" "FILE_ID.DIZ=$data/diz" "GAME.EXE=$data/game.exe"
stage "$scratch/zipped" "FILE_ID.DIZ=$data/diz" "DOCS/INFECTED.TXT=$data/infected.txt"
(cd -- "$scratch/zipped" && zip -q -9 -r "$upload/INFECTED.ZIP" -- .)
(cd -- "$scratch/zipped" && arj a -r -y "$upload/INFECTED.ARJ" </dev/null >/dev/null)
make_archive arj "$upload/CLEAN.ARJ" "FILE_ID.DIZ=$data/diz" "GAME.EXE=$data/game.exe"
for format in lzh0 lzh1 rar4 rar5; do
  extension=${format%[01245]}
  extension=${extension^^}
  make_archive "$format" "$upload/CLEAN-$format.$extension" "FILE_ID.DIZ=$data/diz" "GAME.EXE=$data/game.exe"
  make_archive "$format" "$upload/INFECTED-$format.$extension" "FILE_ID.DIZ=$data/diz" "DOCS/INFECTED.TXT=$data/infected.txt"
done
if grep -qa -- "$marker" "$upload/INFECTED.ZIP"; then
  fail "the compressed ZIP should not hold the marker in plain sight"
fi

for form in thdpro skullchk; do
  for file in README.TXT CLEAN.ZIP CLEAN.ARJ CLEAN-lzh0.LZH CLEAN-lzh1.LZH CLEAN-rar4.RAR CLEAN-rar5.RAR; do
    scan "$form" "$upload/$file"
    expect_status "$form $file clean" 0
    expect_grep "$form $file clean: says so" "$scratch/out" ': clean$'
  done
  for file in INFECTED.TXT INFECTED.ZIP INFECTED.ARJ INFECTED-lzh0.LZH INFECTED-lzh1.LZH INFECTED-rar4.RAR INFECTED-rar5.RAR; do
    scan "$form" "$upload/$file"
    expect_status "$form $file carries the marker" 1
    expect_grep "$form $file: the finding is named" "$scratch/out" 'Vortanex\.Test\.Marker.* FOUND'
  done
done
expect_tree "the scans leave the uploads as they were" "$upload" README.TXT INFECTED.TXT CLEAN.ZIP INFECTED.ZIP \
  CLEAN.ARJ INFECTED.ARJ CLEAN-lzh0.LZH CLEAN-lzh1.LZH CLEAN-rar4.RAR CLEAN-rar5.RAR INFECTED-lzh0.LZH \
  INFECTED-lzh1.LZH INFECTED-rar4.RAR INFECTED-rar5.RAR
expect_tree "the scans leave no private directory behind" "$scratch/tmp"

# Uploads whose names look like volumes of one archive (GAME1, GAME2) are each scanned alone.
mkdir -p -- "$scratch/neighbours"
for format in rar4 rar5; do
  make_archive "$format" "$scratch/neighbours/GAME1.RAR" "FILE_ID.DIZ=$data/diz"
  make_archive "$format" "$scratch/neighbours/GAME2.RAR" "FILE_ID.DIZ=$data/readme" "README.TXT=$data/readme"
  for file in GAME1.RAR GAME2.RAR; do
    scan thdpro "$scratch/neighbours/$file"
    expect_status "$format $file beside the other" 0
  done
done

# The database as a directory, and named in adapters.conf instead of the environment.
VORTANEX_CLAMAV_DB=$scratch/db scan thdpro "$upload/INFECTED.TXT"
expect_status "database given as a directory" 1
printf '# adapters.conf for the test\nVORTANEX_CLAMAV_DB = %s  \n' "$scratch/db/vortanex-test.ndb" >"$scratch/adapters.conf"
VORTANEX_CLAMAV_DB='' VORTANEX_ADAPTERS_CONF=$scratch/adapters.conf scan skullchk "$upload/INFECTED.ZIP"
expect_status "database named in adapters.conf: the marker is found" 1
VORTANEX_CLAMAV_DB='' VORTANEX_ADAPTERS_CONF=$scratch/adapters.conf scan skullchk "$upload/CLEAN.ZIP"
expect_status "database named in adapters.conf: a clean file passes" 0

# ----------------------------------------------------------------------------------------------
# A scan that cannot run fails the file; it never passes it.

mkdir -p -- "$scratch/emptydb"
VORTANEX_CLAMAV_DB=$scratch/missing-db scan thdpro "$upload/README.TXT"
expect_status "a database that does not exist" 3
VORTANEX_CLAMAV_DB=$scratch/emptydb scan thdpro "$upload/README.TXT"
expect_status "a database directory without signatures" 3
printf 'this is no signature\n' >"$scratch/broken.ndb"
VORTANEX_CLAMAV_DB=$scratch/broken.ndb scan thdpro "$upload/README.TXT"
expect_status "a database that cannot be loaded" 3
if compgen -G '/var/lib/clamav/*.c[vl]d' >/dev/null || compgen -G '/var/lib/clamav/*.cud' >/dev/null; then
  printf 'NOTE: a system ClamAV database is installed; the "no database" case is not run\n'
else
  VORTANEX_CLAMAV_DB='' scan thdpro "$upload/README.TXT"
  expect_status "no database installed on the system" 3
fi
# Without clamd (the program a private clamd is started from): VORTANEX_CLAMD names one that is
# not there.
VORTANEX_CLAMD=$scratch/noclam/clamd scan skullchk "$upload/CLEAN.ZIP"
expect_status "clamd not installed" 3
expect_grep "clamd not installed: stderr says so" "$scratch/err" 'clamd is not installed'
expect_grep "clamd not installed: stdout says so" "$scratch/out" 'CLEAN\.ZIP: not scanned: '

# ----------------------------------------------------------------------------------------------
# Integrity: damaged, truncated, mislabelled, climbing and encrypted archives fail.

fresh_upload
for format in zip arj lzh0 rar4 rar5; do
  extension=${format%[01245]}
  extension=${extension^^}
  make_archive "$format" "$upload/DAMAGED-$format.$extension" "FILE_ID.DIZ=$data/diz" "README.TXT=$data/damaged"
  damage "$upload/DAMAGED-$format.$extension" DAMAGE-ME
  make_archive "$format" "$upload/CUT-$format.$extension" "README.TXT=$data/damaged" "GAME.EXE=$data/game.exe"
  truncate -s 200 -- "$upload/CUT-$format.$extension"
done
# A local header whose CRC no longer matches (its time stamp changed, 22 bytes before the name):
# unar reads past it, arj's own test does not.
make_archive garj "$upload/HEADER.ARJ" "FILE_ID.DIZ=$data/diz" "README.TXT=$data/readme"
offset=$(grep -obUa -- FILE_ID.DIZ "$upload/HEADER.ARJ" | head -1 | cut -d: -f1)
printf 'U' | dd of="$upload/HEADER.ARJ" bs=1 seek="$((offset - 22))" conv=notrunc status=none
# unzip only warns about bytes before a ZIP and about an empty one; the scanner takes a warning
# as a failed test (such a file is not the plain archive its name says).
make_archive zip "$scratch/plain.zip" "FILE_ID.DIZ=$data/diz"
{ printf 'MZ a stub before the archive\r\n'; cat -- "$scratch/plain.zip"; } >"$upload/PREFIXED.ZIP"
rm -f -- "$scratch/plain.zip"
printf 'PK\005\006\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0' >"$upload/EMPTY.ZIP"
make_archive arj "$upload/REALLY-ARJ.ZIP" "FILE_ID.DIZ=$data/diz"
make_archive zip "$upload/REALLY-ZIP.RAR" "FILE_ID.DIZ=$data/diz"
make_archive zip "$upload/CLIMB.ZIP" "../../EVIL=$data/clean.txt" "FILE_ID.DIZ=$data/diz"
make_archive rar4 "$upload/CLIMB.RAR" "..\\..\\EVIL=$data/clean.txt" "FILE_ID.DIZ=$data/diz"
make_archive lzh1 "$upload/ABSOLUTE.LZH" "/tmp/EVIL=$data/clean.txt"
stage "$scratch/secret" "FILE_ID.DIZ=$data/diz"
(cd -- "$scratch/secret" && zip -q -P secret "$upload/ENCRYPTED.ZIP" FILE_ID.DIZ)
mapfile -t uploads < <(tree_of "$upload")
run true
before=$(tree_of "$scratch")
for file in "${uploads[@]}"; do
  scan thdpro "$upload/$file"
  expect_status "$file fails the integrity scan" 1
  expect_grep "$file: the reason is given" "$scratch/out" ': failed: '
done
mapfile -t before_list <<<"$before"
expect_tree "no member was written anywhere" "$scratch" "${before_list[@]}"
expect_absent "no EVIL in /tmp" /tmp/EVIL

# ----------------------------------------------------------------------------------------------
# Wrong starts.

fresh_upload
cp -- "$data/clean.txt" "$upload/README.TXT"
run "$ADAPTERS/thdpro" "$upload/MISSING.ZIP"
expect_status "a missing upload" 2
run "$ADAPTERS/thdpro" "$upload/README.TXT" TOTAR
expect_status "an unknown THD switch" 2
run "$ADAPTERS/skullchk" "$upload/README.TXT" TOZIP
expect_status "a THD switch given to SKULLCHECK" 2
run "$ADAPTERS/skullchk"
expect_status "no arguments" 2
run "$ADAPTERS/thdpro" "$upload/README.TXT" TOZIP TOARJ
expect_status "two switches" 2
run "$ADAPTERS/thdpro" "$upload"
expect_status "a directory as the upload" 2

# ----------------------------------------------------------------------------------------------
# Conversion.

# unpack_to ARCHIVE DIR - the members of an archive, for comparing: a ZIP through unzip, an ARJ
# through arj itself (unar reads the directories of an ARJ made on Linux as part of the name),
# an LZH through unar (lhasa writes upper-case DOS names in lower case).
unpack_to() {
  mkdir -p -- "$2"
  case ${1##*.} in
    ZIP) unzip -qq "$1" -d "$2" ;;
    ARJ) (cd -- "$2" && arj x "$1" -y </dev/null >/dev/null) ;;
    LZH) unar -q -D -o "$2" -- "$1" >/dev/null ;;
    *) return 1 ;;
  esac
}

# expect_members NAME ARCHIVE DIR - ARCHIVE holds exactly the files of DIR, byte for byte.
expect_members() {
  local unpacked
  unpacked=$(mktemp -d "$scratch/unpacked.XXXXXX")
  if unpack_to "$2" "$unpacked" && diff -r -- "$3" "$unpacked" >/dev/null; then
    pass "$1"
  else
    fail "$1: the members differ" "$(diff -r -- "$3" "$unpacked" 2>&1 | head -5)"
  fi
}

# A DOS-made ARJ (stored by the generator, paths with '/' as DOS ARJ writes them) and real ones.
stage "$scratch/game" "FILE_ID.DIZ=$data/diz" "GAME.EXE=$data/game.exe" "README.TXT=$data/readme"
stage "$scratch/game-dirs" "FILE_ID.DIZ=$data/diz" "GAME.EXE=$data/game.exe" "DOCS/README.TXT=$data/readme"

for form in thdpro skullchk; do
  # ARJ (made by arj) to ZIP: the ZIP tests good and holds every member, the ARJ is gone.
  fresh_upload
  (cd -- "$scratch/game" && arj a -y "$upload/GAME.ARJ" FILE_ID.DIZ GAME.EXE README.TXT </dev/null >/dev/null)
  scan "$form" "$upload/GAME.ARJ" zip
  expect_status "$form ARJ to ZIP" 0
  expect_tree "$form ARJ to ZIP: only the ZIP is left" "$upload" GAME.ZIP
  run unzip -tqq "$upload/GAME.ZIP"
  expect_status "$form ARJ to ZIP: the ZIP tests good" 0
  expect_members "$form ARJ to ZIP: every member, byte for byte" "$upload/GAME.ZIP" "$scratch/game"
done

# name | source writer | source file | target | members staged in (a table of conversions)
while IFS='|' read -r name writer source target tree; do
  fresh_upload
  mapfile -t pairs < <(cd -- "$scratch/$tree" && find . -type f -printf '%P\n' | sort)
  members=()
  for member in "${pairs[@]}"; do members+=("$member=$scratch/$tree/$member"); done
  make_archive "$writer" "$upload/$source" "${members[@]}"
  scan thdpro "$upload/$source" "$target"
  expect_status "$name" 0
  new=${source%.*}.${target^^}
  expect_tree "$name: only $new is left" "$upload" "$new"
  expect_members "$name: every member, byte for byte" "$upload/$new" "$scratch/$tree"
done <<'CASES'
DOS ARJ with directories to ZIP|garj|GAME.ARJ|zip|game-dirs
ZIP to ARJ|zip|GAME.ZIP|arj|game
ZIP with directories to ARJ|zip|GAME.ZIP|arj|game-dirs
LZH to ZIP|lzh1|GAME.LZH|zip|game-dirs
RAR 4 to ZIP|rar4|GAME.RAR|zip|game
RAR 5 to ARJ|rar5|GAME.RAR|arj|game
lower-case name to ZIP: stem kept, extension upper case|arj|game.arj|zip|game
CASES

# The one LZH writer in Debian's main archive is jlha (jlha-utils, a Java program): used when it
# is installed, and only then.
if command -v jlha >/dev/null 2>&1; then
  while IFS='|' read -r name writer source target tree; do
    fresh_upload
    mapfile -t pairs < <(cd -- "$scratch/$tree" && find . -type f -printf '%P\n' | sort)
    members=()
    for member in "${pairs[@]}"; do members+=("$member=$scratch/$tree/$member"); done
    make_archive "$writer" "$upload/$source" "${members[@]}"
    scan thdpro "$upload/$source" "$target"
    expect_status "$name" 0
    new=${source%.*}.LZH
    expect_tree "$name: only $new is left" "$upload" "$new"
    run lhasa t "$upload/$new"
    expect_status "$name: the LZH tests good" 0
    expect_members "$name: every member, byte for byte" "$upload/$new" "$scratch/$tree"
  done <<'CASES'
ZIP with directories to LHA|zip|GAME.ZIP|lzh|game-dirs
RAR 5 to LHA|rar5|GAME.RAR|lzh|game
CASES
else
  printf 'NOTE: jlha (jlha-utils) is not installed; the conversions to LHA are not run\n'
fi

# Targets no installed tool writes (RAR always; LZH without jlha on PATH), and the same format:
# the original stays, the scan passes.
mkdir -p -- "$scratch/nojlha"
for program in /usr/bin/* /bin/*; do
  name=${program##*/}
  [[ $name != jlha && ! -e $scratch/nojlha/$name ]] || continue
  ln -s -- "$program" "$scratch/nojlha/$name"
done
for target in rar lzh arj; do
  fresh_upload
  make_archive arj "$upload/GAME.ARJ" "FILE_ID.DIZ=$data/diz" "GAME.EXE=$data/game.exe"
  cp -- "$upload/GAME.ARJ" "$scratch/original.arj"
  PATH=$scratch/nojlha scan thdpro "$upload/GAME.ARJ" "$target"
  expect_status "ARJ to ${target^^}: the scan result stands" 0
  expect_tree "ARJ to ${target^^}: the original stays alone" "$upload" GAME.ARJ
  expect_same "ARJ to ${target^^}: the original is unchanged" "$upload/GAME.ARJ" "$scratch/original.arj"
  if [[ $target != arj ]]; then
    expect_grep "ARJ to ${target^^}: stderr says why" "$scratch/err" "not converted to ${target^^}: no installed tool writes"
  fi
done

# The new name is taken: nothing is replaced, the original stays.
fresh_upload
make_archive arj "$upload/GAME.ARJ" "FILE_ID.DIZ=$data/diz"
printf 'an older GAME.ZIP\n' >"$upload/GAME.ZIP"
scan skullchk "$upload/GAME.ARJ" zip
expect_status "new name taken" 0
expect_same "new name taken: GAME.ZIP unchanged" "$upload/GAME.ZIP" <(printf 'an older GAME.ZIP\n')
expect_present "new name taken: GAME.ARJ stays" "$upload/GAME.ARJ"
expect_grep "new name taken: stderr says why" "$scratch/err" 'GAME.ZIP already exists'

# A packer that fails its job: a zip that writes garbage, one that leaves a member out, and one
# that stores a member cut short (as many files, fewer bytes). The new archive does not test good
# or is not complete, so the original stays and no ZIP appears.
mkdir -p -- "$scratch/badzip" "$scratch/shortzip" "$scratch/cutzip"
cat >"$scratch/badzip/zip" <<'EOF'
#!/bin/bash
# writes garbage where the archive should be (the archive is the first operand after the switches)
for argument; do [[ $argument == -* ]] || { printf 'garbage\n' >"$argument"; exit 0; }; done
EOF
cat >"$scratch/shortzip/zip" <<'EOF'
#!/bin/bash
# packs everything, then takes README.TXT out again (the archive is the first operand)
/usr/bin/zip "$@" || exit
for argument; do [[ $argument == -* ]] || exec /usr/bin/zip -q -d "$argument" README.TXT; done
EOF
cat >"$scratch/cutzip/zip" <<'EOF'
#!/bin/bash
# packs everything, then stores README.TXT again with its last byte cut off (the archive is the
# first operand); the unpacked tree itself is left as it was
/usr/bin/zip "$@" || exit
cut=$(mktemp -d) || exit
head -c -1 README.TXT >"$cut/README.TXT" || exit
for argument; do [[ $argument == -* ]] || { /usr/bin/zip -q -j "$argument" "$cut/README.TXT"; status=$?; rm -rf -- "$cut"; exit $status; }; done
EOF
chmod +x "$scratch/badzip/zip" "$scratch/shortzip/zip" "$scratch/cutzip/zip"
for packer in badzip shortzip cutzip; do
  fresh_upload
  make_archive arj "$upload/GAME.ARJ" "FILE_ID.DIZ=$data/diz" "README.TXT=$data/readme"
  cp -- "$upload/GAME.ARJ" "$scratch/original.arj"
  PATH=$scratch/$packer:$PATH scan thdpro "$upload/GAME.ARJ" zip
  expect_status "$packer: the scan result stands" 0
  expect_tree "$packer: no ZIP, the original stays" "$upload" GAME.ARJ
  expect_same "$packer: the original is unchanged" "$upload/GAME.ARJ" "$scratch/original.arj"
  if [[ $packer == cutzip ]]; then
    expect_grep "cutzip: stderr says the byte totals differ" "$scratch/err" 'the new archive holds 2 files of [0-9]* bytes, the original 2 of'
  fi
done

# An infected or damaged archive is never converted.
fresh_upload
make_archive arj "$upload/SICK.ARJ" "FILE_ID.DIZ=$data/diz" "INFECTED.TXT=$data/infected.txt"
make_archive arj "$upload/BROKEN.ARJ" "FILE_ID.DIZ=$data/diz" "README.TXT=$data/damaged"
damage "$upload/BROKEN.ARJ" DAMAGE-ME
cp -- "$data/clean.txt" "$upload/README.TXT"
scan thdpro "$upload/SICK.ARJ" zip
expect_status "infected ARJ with TOZIP" 1
scan thdpro "$upload/BROKEN.ARJ" zip
expect_status "damaged ARJ with TOZIP" 1
# A file that is no archive is only scanned.
scan thdpro "$upload/README.TXT" zip
expect_status "a text file with TOZIP" 0
expect_tree "failed and plain files are not converted" "$upload" SICK.ARJ BROKEN.ARJ README.TXT

# Names arj cannot store (a leading dot) and two members of one name: not converted, no hang.
fresh_upload
make_archive gzip "$upload/DOTS.ZIP" "FILE_ID.DIZ=$data/diz" ".hidden=$data/readme"
make_archive gzip "$upload/TWICE.ZIP" "README.TXT=$data/readme" "README.TXT=$data/diz"
make_archive rar4 "$upload/HIDDEN.RAR" "README.TXT=$data/infected.txt" "README.TXT=$data/readme"
run timeout 60 "$ADAPTERS/thdpro" "$upload/DOTS.ZIP" TOARJ
expect_status "a member with a leading dot to ARJ" 0
expect_grep "a member with a leading dot to ARJ: stderr says why" "$scratch/err" 'begins with a dot'
scan thdpro "$upload/TWICE.ZIP" arj
expect_status "two members of one name" 0
expect_grep "two members of one name: stderr says why" "$scratch/err" 'two members of the same name'
# The first of two members of one path carries the marker: unpacked together the second would
# hide it, so each is unpacked and scanned alone as well.
scan skullchk "$upload/HIDDEN.RAR"
expect_status "a marker behind a member of the same path" 1
expect_grep "a marker behind a member of the same path: found in the member" "$scratch/out" 'HIDDEN\.RAR:README\.TXT: Vortanex\.Test\.Marker'
expect_tree "neither is converted" "$upload" DOTS.ZIP TWICE.ZIP HIDDEN.RAR
expect_tree "no private directory is left behind" "$scratch/tmp"

finish
