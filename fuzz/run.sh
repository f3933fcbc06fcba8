#!/usr/bin/env bash
# Builds the fuzz targets with clang-14 under AddressSanitizer and UndefinedBehaviorSanitizer,
# replays every kept regression input, then runs every target for SECONDS seconds, all at once,
# each on a copy of its seed corpus. Exits non-zero on any finding; the inputs that found
# something are kept in build-fuzz/findings/<target>/.
#   fuzz/run.sh [SECONDS]        (60 when not given)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
targets=(fuzz_reading fuzz_logfile fuzz_layout fuzz_spantext fuzz_roundtrip fuzz_record
  fuzz_blocks)

command -v clang++-14 >/dev/null || scripts/deps.sh test
build=build-fuzz
CC=clang-14 CXX=clang++-14 cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTAVRINO_FUZZ=ON -DTAVRINO_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target fuzz_all -j"$(nproc)" >/dev/null

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# The stamps are checked in zones of their own; the machine's zone must not leak in.
export TZ=UTC LC_ALL=C.UTF-8

failed=0
echo "== replaying the kept regression inputs"
for target in "${targets[@]}"; do
  inputs=(fuzz/regressions/"$target"/*)
  [ -e "${inputs[0]}" ] || continue
  if "$build/fuzz/$target" "${inputs[@]}" >"$build/$target.replay.log" 2>&1; then
    echo "$target: ${#inputs[@]} inputs, all pass"
  else
    echo "$target: a regression input fails again; see $build/$target.replay.log"
    grep -E 'check failed|runtime error|ERROR: |Running: ' "$build/$target.replay.log" | head -6
    failed=1
  fi
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
echo "== fuzzing each target for $seconds s"
pids=()
for target in "${targets[@]}"; do
  mkdir -p "$work/$target" "$build/findings/$target"
  cp fuzz/corpus/"$target"/* "$work/$target/"
  "$build/fuzz/$target" "$work/$target" -max_total_time="$seconds" -timeout=10 \
    -rss_limit_mb=2048 -max_len=8192 -print_final_stats=1 \
    -artifact_prefix="$build/findings/$target/" >"$build/$target.log" 2>&1 &
  pids+=($!)
done
for i in "${!targets[@]}"; do
  target=${targets[$i]}
  if wait "${pids[$i]}"; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$build/$target.log")
    echo "$target: no finding in $runs runs"
  else
    echo "$target: FOUND SOMETHING; see $build/$target.log and $build/findings/$target/"
    grep -E 'check failed|runtime error|ERROR: |Test unit written' "$build/$target.log" | head -6
    failed=1
  fi
done
exit $failed
