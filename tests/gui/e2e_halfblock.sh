#!/usr/bin/env bash
# The real program in a real X server, its clocks sixty times too fast (a second is a minute),
# cut off in the middle of a stop as a power cut would leave it: killed at the flush of its
# block, with only the block's first three lines on disk. The next start takes those lines back
# and restores the session, and its Stop records the session once, in a log a pick can read.
. "$(dirname "$0")/e2e-lib.sh"
BIN=$1
e2e_start_x
cd "$WORK"
state="$XDG_STATE_HOME/tavrino"
launch_at() { e2e_launch_fast_at "$BIN" "$1"; }
start() { e2e_click_client 149 124; }
stop() { e2e_click_client 149 204; }
records() { ls "$state" 2>/dev/null | grep '\.record$' || true; }
blocks() { grep -c 'Total job time' "$1" || true; }

launch_at '2024-03-04 09:12:05'
e2e_pick_new half.job
log="$WORK/half.job"
start
sleep 3.5
e2e_stop_killed_at_flush "$log"
[ "$(blocks "$log")" -eq 1 ] || fail "the block did not reach the log: $(cat -A "$log")"
[ "$(records | wc -l)" -eq 1 ] || fail "killed after the stop forgot its record"
record="$state/$(records)"
from=$(sed -n 's/^stop-from //p' "$record")
[ -n "$from" ] || fail "the record says no stop was under way: $(cat "$record")"

# What the disk held after the power cut: the log up to the stop's place, and the block's first
# three lines (its empty line, the start line and the stop line), in the same file.
head -c "$from" "$log" >"$WORK/before"
three=$(tail -c +"$((from + 1))" "$log" | head -n 3 | wc -c)
truncate -s "$((from + three))" "$log"
[ "$(tail -c +"$((from + 1))" "$log" | tr -d '\r' | sed -n 2p)" != "" ] || fail "no start line"
grep -q 'Stop Time:' "$log" || fail "no stop line left: $(cat -A "$log")"

launch_at '2024-03-04 11:00:00'
shown=$(e2e_box 10) || fail "no box tells of the restored session"
import -window root "$WORK/restored.png" 2>/dev/null || true
xdotool windowfocus --sync "$shown"; xdotool key Return
for _ in $(seq 100); do [ "$(e2e_box 0)" = "$shown" ] || break; sleep 0.05; done
! e2e_box 1 >/dev/null || fail "a second box"
cmp -s "$log" "$WORK/before" || fail "the block's first lines were not taken back: $(cat -A "$log")"
[ "$(records | wc -l)" -eq 1 ] || fail "the restored session keeps no record"
grep -q '^paused 2024-03-04T' "$state/$(records)" || fail "not restored paused: $(cat "$state/$(records)")"
worked=$(sed -n 's/^worked-ms //p' "$state/$(records)")
minutes=$((worked / 60000))
[ "$minutes" -ge 2 ] || fail "too little time restored: $worked ms"

stop
for _ in $(seq 100); do [ "$(blocks "$log")" -ge 1 ] && [ -z "$(records)" ] && break; sleep 0.05; done
[ -z "$(records)" ] || fail "the stop left its record"
[ "$(blocks "$log")" -eq 1 ] || fail "expected one block: $(cat -A "$log")"
[ "$(grep -c 'Start Time' "$log")" -eq 1 ] || fail "a start line twice: $(cat -A "$log")"
[ "$(wc -l <"$log")" -eq 9 ] || fail "expected the header and one block: $(cat -A "$log")"
last=$(tail -n 1 "$log" | tr -d '\r')
[ "$last" = "$(printf '%20sTotal job time:        0 hours, %5d minutes' '' "$minutes")" ] ||
  fail "total line: '$last', expected $minutes minutes"

# The job is picked again with that total.
e2e_menu_pick
chooser=$(e2e_window 'Open a Job File')
e2e_type_into "$chooser" half.job
e2e_gone 'Open a Job File'
! e2e_box 2 >/dev/null || fail "a box at the pick of the repaired log"
xdotool windowfocus --sync "$MAIN"; xdotool key alt+F4
confirm=$(e2e_window Confirm)
xdotool windowfocus --sync "$confirm"; xdotool key Return
wait "$APP" || fail "the program exited with status $?"
APP=""
echo "PASS: a block cut off after three lines was taken back; the session of $minutes minutes was recorded once"
