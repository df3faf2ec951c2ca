#!/usr/bin/env bash
# scripts/test.sh - checks the format, then builds and runs the whole test suite: the normal
# build, the sanitizer build (AddressSanitizer + UndefinedBehaviorSanitizer, halting on the
# first finding) and short runs of every fuzz target.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/deps.sh

jobs=$(nproc)

echo "== format (clang-format, the checked-in .clang-format)"
unformatted=()
while IFS= read -r -d '' file; do
  clang-format --style=file "$file" | cmp -s - "$file" || unformatted+=("$file")
done < <(git ls-files -z '*.cpp' '*.h')
if ((${#unformatted[@]} > 0)); then
  echo "not formatted (run clang-format -i on them):" >&2
  printf '  %s\n' "${unformatted[@]}" >&2
  exit 1
fi

echo "== build and test (warnings are errors)"
bash scripts/build.sh build
ctest --test-dir build --output-on-failure -j "$jobs"

echo "== sanitizer build and test"
bash scripts/build.sh build-sanitize -DVORTANEX_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
ASAN_OPTIONS=halt_on_error=1:detect_leaks=1:abort_on_error=0 \
UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
  ctest --test-dir build-sanitize --output-on-failure -j "$jobs"

echo "== fuzz targets, short runs"
bash fuzz/run.sh "${VORTANEX_FUZZ_SECONDS:-30}"
echo "== all tests passed"
