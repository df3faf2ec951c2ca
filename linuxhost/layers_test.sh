#!/usr/bin/env bash
# linuxhost/layers_test.sh - the host's folders form layers: each folder includes headers only of
# its own and of the folders its library links (linuxhost/<folder>/CMakeLists.txt), every one of
# them added before it (linuxhost/CMakeLists.txt), so no two folders include each other; no folder
# includes a header of linuxhost/ itself (the command line and main). Tests beside the code keep
# the same rule, with the folders their own program links.
set -uo pipefail
here=$(cd -- "$(dirname -- "${BASH_SOURCE[0]}")" && pwd)
failures=0
fail() {
  printf 'FAIL %s\n' "$1"
  failures=$((failures + 1))
}

mapfile -t order < <(sed -n 's/^add_subdirectory(\([a-z_]*\))$/\1/p' "$here/CMakeLists.txt")
((${#order[@]} > 1)) || fail "no folders found in $here/CMakeLists.txt"
declare -A position
for i in "${!order[@]}"; do position[${order[$i]}]=$i; done

# links FOLDER KIND - the folders that FOLDER's library (KIND lib) or test program (KIND test)
# links, from its CMakeLists.txt.
links() {
  local cmake=$here/$1/CMakeLists.txt
  if [[ $2 == lib ]]; then
    sed -n "/^target_link_libraries(vortanex_host_$1 /p" "$cmake"
  else
    sed -n "/^vortanex_add_test(/,/)/p" "$cmake"
  fi | grep -o 'vortanex_host_[a-z_]*' | sed 's/^vortanex_host_//' | sort -u
}

checked=0
for folder in "${order[@]}"; do
  [[ -f $here/$folder/CMakeLists.txt ]] || {
    fail "$folder has no CMakeLists.txt"
    continue
  }
  mapfile -t lib_links < <(links "$folder" lib)
  mapfile -t test_links < <(links "$folder" test)
  for linked in "${lib_links[@]}"; do
    [[ $linked == "$folder" ]] && continue
    if [[ -z ${position[$linked]+set} ]] || ((position[$linked] >= position[$folder])); then
      fail "$folder links $linked, which is not a folder added before it"
    fi
  done
  for file in "$here/$folder"/*.cpp "$here/$folder"/*.h; do
    [[ -e $file ]] || continue
    allowed=("${lib_links[@]}")
    [[ $file == *_test.cpp || $file == *_fixture.h ]] && allowed+=("${test_links[@]}")
    while IFS= read -r included; do
      checked=$((checked + 1))
      rest=${included#linuxhost/}
      if [[ $rest != */* ]]; then
        fail "${file#"$here"/} includes $included, a header of the command line above every folder"
        continue
      fi
      target=${rest%%/*}
      [[ $target == "$folder" ]] && continue
      ok=0
      for linked in "${allowed[@]}"; do [[ $linked == "$target" ]] && ok=1; done
      ((ok)) || fail "${file#"$here"/} includes $included, but $folder does not link $target"
    done < <(sed -n 's/^#include "\(linuxhost\/[^"]*\)".*/\1/p' "$file")
  done
done
((checked > 0)) || fail "no include of the host's own headers found: the check saw nothing"
if ((failures == 0)); then
  printf 'PASS %d includes of the host between %d folders follow the layers\n' "$checked" "${#order[@]}"
  exit 0
fi
exit 1
