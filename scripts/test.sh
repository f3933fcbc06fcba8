#!/usr/bin/env bash
# Installs what is missing, builds Tavrino with warnings as errors and runs the whole suite;
# then again built with AddressSanitizer and UndefinedBehaviorSanitizer; then a short run of
# every fuzz target.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh test
jobs=$(nproc)

echo "== build and test"
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVRINO_WERROR=ON >/dev/null
cmake --build build -j"$jobs"
ctest --test-dir build --output-on-failure -j"$jobs" </dev/null

echo "== sanitizer build and test"
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DTAVRINO_WERROR=ON -DTAVRINO_SANITIZE=ON >/dev/null
cmake --build build-asan -j"$jobs"
ASAN_OPTIONS=detect_leaks=1 LSAN_OPTIONS=suppressions="$PWD/tests/lsan.supp" \
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan --output-on-failure -j"$jobs" </dev/null

if [ -x fuzz/run.sh ]; then
  echo "== fuzzing, a short run of each target"
  fuzz/run.sh 60
fi
echo "All tests passed."
