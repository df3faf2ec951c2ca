#!/usr/bin/env bash
# scripts/deps.sh - installs the Debian packages VORTANEX needs.
#
#   bash scripts/deps.sh        everything: the build, the tests, the adapters' tools, packaging
#   bash scripts/deps.sh run    only what building vortanex and running it with its adapters need
#
# Only what is missing is installed (apt-get install -y, as root or through sudo).
set -euo pipefail

mode=${1:-all}
# Building the program and its run-time tools.
run_packages=(
  cmake ninja-build g++ make pkg-config nlohmann-json3-dev libarchive-dev zlib1g-dev
  zip unzip arj unar lhasa 7zip libarchive13 clamav clamav-daemon
)
# The tests (python3 and 7zip write some of their archives, strace kills a run at a chosen
# system call, unshare runs one without root's rights), the sanitizer build, the terminal tests,
# the Debian package and the board models (node runs the ENiGMA½ module) on top.
test_packages=(
  googletest libgtest-dev libgmock-dev
  clang libclang-rt-14-dev clang-format
  tmux procps dpkg-dev strace
  nodejs util-linux python3
)
case $mode in
  run) packages=("${run_packages[@]}") ;;
  all) packages=("${run_packages[@]}" "${test_packages[@]}") ;;
  *)
    echo "usage: scripts/deps.sh [run]" >&2
    exit 2
    ;;
esac

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done

if ((${#missing[@]} == 0)); then
  exit 0
fi

echo "Installing: ${missing[*]}"
as_root=()
if [[ $(id -u) -ne 0 ]]; then
  as_root=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${as_root[@]}" apt-get update -qq
"${as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
