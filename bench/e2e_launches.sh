#!/usr/bin/env bash
# bench/e2e_launches.sh BIN LAUNCHES PARALLEL [OUT]: starts the program BIN LAUNCHES times as the
# end-to-end tests do (an X server, openbox, the program, the wait for its window), PARALLEL at
# once to load the machine, and counts the launches whose window never showed. For each miss it
# leaves in OUT (default: a new folder) the window tree, the program's windows' properties,
# openbox's and the program's output (with Qt's platform logging) and both backtraces, and then
# tells whether a mere root property change, which wakes openbox, brings the window up.
# Prints: launches LAUNCHES misses M median_s S (S: from the start to the window, over the hits)
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)

if [ "${1:-}" = --one ]; then
  bin=$2 out=$3
  exec </dev/null
  . "$here/../tests/gui/e2e-lib.sh"
  set +e
  e2e_start_x
  QT_LOGGING_RULES="qt.qpa.*=true" "$bin" >"$WORK/app.log" 2>&1 &
  APP=$!
  start=$(date +%s%N)
  if id=$( (e2e_window Tavrino) 2>/dev/null) && [ -n "$id" ]; then
    echo "hit $(( ($(date +%s%N) - start) / 1000000 ))"
    exit 0
  fi
  d=$(mktemp -d "$out/miss.XXXX")
  echo "miss $d"
  cp "$WORK/xvfb.log" "$d/"
  if ! kill -0 "$XPID" 2>/dev/null; then
    wait "$XPID"
    echo "the X server ended with status $?" >"$d/xvfb-ended.txt"
    exit 1
  fi
  xwininfo -root -tree >"$d/tree.txt" 2>&1
  windows=$(xdotool search --pid "$APP" 2>/dev/null)
  for w in $windows; do
    { echo "== $w"; xwininfo -id "$w" | grep -E 'Map State|geometry'; xprop -id "$w"; } >>"$d/windows.txt" 2>&1
  done
  cp "$WORK/openbox.log" "$WORK/app.log" "$d/"
  gdb -p "$APP" -batch -ex 'thread apply all bt' >"$d/program-bt.txt" 2>&1
  gdb -p "$WMPID" -batch -ex 'thread apply all bt' >"$d/openbox-bt.txt" 2>&1
  xprop -root -f _E2E_WAKE 32c -set _E2E_WAKE 1
  sleep 1
  for w in $windows; do
    { echo "== $w after a root property change"; xwininfo -id "$w" | grep -E 'Map State|geometry'
      xprop -id "$w" WM_STATE; } >>"$d/after-wake.txt" 2>&1
  done
  exit 1
fi

bin=$(realpath "$1") launches=$2 parallel=$3 out=${4:-$(mktemp -d)}
mkdir -p "$out"
seq "$launches" | xargs -P "$parallel" -I{} "$0" --one "$bin" "$out" >"$out/results.txt" 2>/dev/null
misses=$(grep -c '^miss' "$out/results.txt")
median=$(awk '/^hit/ { print $2 / 1000 }' "$out/results.txt" | sort -g |
  awk '{ v[NR] = $1 } END { if (NR) print v[int((NR + 1) / 2)]; else print "nan" }')
echo "launches $launches misses $misses median_s $median"
[ "$misses" -eq 0 ] || echo "the misses: $out/miss.*" >&2
