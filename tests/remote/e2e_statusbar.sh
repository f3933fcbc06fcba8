#!/usr/bin/env bash
# The timer in a real status bar: polybar on an X server of the test's own, with a custom/script
# module that runs `tavrino-cli status --follow`, as the README shows it. The bar shows the
# job's time and changes when the window's Pause button is pressed. The program runs on a
# frozen clock that the test sets, so that the times on the bar are known; the bar's line is
# also kept in a file through tee, to read what the screenshot shows. Screenshots of the bar
# stay in $SHOTS when it names a folder.
. "$(dirname "$0")/../gui/e2e-lib.sh"
BIN=$1
CLI=$2
command -v polybar >/dev/null || { echo "SKIP: polybar is not installed"; exit 77; }
e2e_start_x
# The bar or panel goes too; the cleanup reads the test's own exit status.
end_test() {
  local status=$?
  [ -n "${BAR:-}" ] && kill "$BAR" 2>/dev/null
  (exit $status)
  e2e_cleanup
}
trap end_test EXIT
cd "$WORK"

clock="$WORK/clock"
echo "2024-03-04 09:00:00" >"$clock"
# The clock file is read at every reading of a clock, the sanitizer's own too: where it reads
# the clock while it holds its allocator's lock (to give memory back to the system), the
# file's read would wait for that lock for ever; it keeps its memory instead.
FROZEN=(LD_PRELOAD="$(e2e_faketime_preload "$BIN")" FAKETIME_TIMESTAMP_FILE="$clock"
  FAKETIME_NO_CACHE=1
  ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}allocator_release_to_os_interval_ms=-1")

cat >"$WORK/bar.ini" <<INI
[bar/timer]
width = 600
height = 28
offset-x = 0
offset-y = 0
override-redirect = true
background = #202020
foreground = #f0f0f0
font-0 = DejaVu Sans:size=12;3
modules-left = tavrino

# polybar takes the outer quotes of a value away: the paths stand unquoted.
[module/tavrino]
type = custom/script
exec = $CLI status --follow | tee -a $WORK/bar.txt
tail = true
format = <label>
label = %output%
INI
polybar -c "$WORK/bar.ini" timer >"$WORK/polybar.log" 2>&1 &
BAR=$!

# The bar's area of the screen, and how many of its pixels differ from the shot $1.
bar_shot() { import -window root -crop 600x28+0+0 +repage "$WORK/$1.png"; }
changed() {
  compare -metric AE "$WORK/$1.png" "$WORK/$2.png" null: 2>&1 | cut -d' ' -f1 || true
}
# Waits until the bar's last line is $1.
expect_bar() {
  for _ in $(seq 200); do
    [ "$(tail -1 "$WORK/bar.txt" 2>/dev/null)" = "$1" ] && return 0
    sleep 0.05
  done
  fail "the bar's line is '$(tail -1 "$WORK/bar.txt" 2>/dev/null)', not '$1'"
}
for _ in $(seq 200); do [ -e "$WORK/bar.txt" ] && break; sleep 0.05; done
[ -e "$WORK/bar.txt" ] || fail "polybar did not run the module: $(cat "$WORK/polybar.log")"
expect_bar ""
sleep 0.5
bar_shot empty

e2e_launch env "${FROZEN[@]}" "$BIN" work.job
expect_bar "work.job: picked, prior total 0:00"
e2e_click_client 149 124 # Start Session
expect_bar "work.job: running, 0:00 worked, 0:00 paused"
sleep 0.5
bar_shot running
[ "$(changed empty running)" -gt 200 ] || fail "the bar shows no time"

echo "2024-03-04 09:47:00" >"$clock"
e2e_click_client 149 164 # Pause
expect_bar "work.job: paused, 0:47 worked, 0:00 paused"
sleep 0.5
bar_shot paused
[ "$(changed running paused)" -gt 50 ] || fail "the bar did not change when the window paused"

# The module's command is a script of the bar's own: the bar started it, and it ends with it.
kill $BAR; wait $BAR 2>/dev/null || true; BAR=""
if [ -n "${SHOTS:-}" ]; then
  mkdir -p "$SHOTS"; cp "$WORK/running.png" "$SHOTS/polybar-running.png"
  cp "$WORK/paused.png" "$SHOTS/polybar-paused.png"
fi
echo "PASS: polybar shows the session's time and its pause"
