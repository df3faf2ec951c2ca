# tests/adapters/run_lib.bash - a temporary board for whole vortanex runs with the real adapters:
# its INI, the upload list, one run as the caller Jane Caller, the files-list entry expected.
# Sourced after testlib.bash; needs VORTANEX, and data and scratch set by the test.

# new_board - an empty board on drive C: with its INI (settings given as KEY=VALUE override the
# defaults), an empty files list directory and PROBOARD.LOG.
new_board() {
  board=$scratch/board
  rm -rf -- "$board"
  mkdir -p -- "$board/PB/PEX" "$board/WORK" "$board/FILES/UPLOADS"
  uploads=$board/FILES/UPLOADS
  : >"$board/PB/PROBOARD.LOG"
  local -A ini=(
    [WorkDirectory]='C:\WORK\' [SystemDirectory]='C:\PB\' [THDDirectory]='T:\' [UseTHDPRO]=0
    [SkullchkDirectory]='T:\' [UseSKULLCHK]=0 [ArchiveConversion]=0 [ARJDirectory]='T:\ARJ.EXE'
    [PKUNZIPDirectory]='T:\PKUNZIP.EXE' [RARDirectory]='T:\RAR.EXE' [LHADirectory]='T:\LHA.EXE'
    [Uploader]='Uploaded by:' [Scan]=0 [UploadMultiplier]=0 [FilesBBSName]=FILES.BBS
    [MaxDescription]=10 [ShowResult]=1 [UpdateFilebase]=0)
  local setting key
  for setting; do ini[${setting%%=*}]=${setting#*=}; done
  {
    printf '[VORTANEX]\r\n'
    for key in WorkDirectory SystemDirectory THDDirectory UseTHDPRO SkullchkDirectory UseSKULLCHK \
      ArchiveConversion ARJDirectory PKUNZIPDirectory RARDirectory LHADirectory Uploader Scan \
      UploadMultiplier FilesBBSName MaxDescription ShowResult UpdateFilebase; do
      printf '%s=%s\r\n' "$key" "${ini[$key]}"
    done
  } >"$board/PB/PEX/VORTANEX.INI"
}

# upload_list NAME... - the host's list of the uploads just made, with their sizes.
upload_list() {
  local name
  : >"$board/PB/VORTANEX.LOG"
  for name; do
    printf '1 Jane C:\\FILES\\UPLOADS\\%s %s\r\n' "$name" "$(stat -c %s -- "$uploads/$name")" >>"$board/PB/VORTANEX.LOG"
  done
}

# run_board KEYS - one vortanex run over the board as the caller Jane Caller, KEYS on stdin.
run_board() {
  printf '%s' "$1" >"$scratch/keys"
  run "$VORTANEX" --drive "C=$board" --pex 'C:\PB\PEX\VORTANEX.PEX' --log "$board/PB/PROBOARD.LOG" \
    --user "Jane Caller" --charset cp437 --tools "$ADAPTERS" --program-timeout 120 --trace "$scratch/trace" \
    --report "$scratch/report" <"$scratch/keys"
}

# entry NAME SOURCE - the files-list entry the import writes for NAME from the text file SOURCE.
entry() {
  local first=1 line
  while IFS= read -r line; do
    line=${line%$'\r'}
    if ((first)); then
      printf '%s %s\r\n' "$1" "$line"
      first=0
    else
      printf '+%s\r\n' "$line"
    fi
  done <"$2"
  printf '+Uploaded by: Jane Caller\r\n'
}

