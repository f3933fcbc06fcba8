#!/usr/bin/env bash
# The real program in a real X server, with all its clocks running sixty times too fast:
# pick a new job, Start, Pause, Restart, Stop; the log holds one block. Pick the job again and
# time a second session: its total carries the first.
. "$(dirname "$0")/e2e-lib.sh"
BIN=$1
e2e_start_x
cd "$WORK"

# Every clock is sped up, the one that sessions are measured on included (and so the
# one-second timer).
e2e_fast_clock "$BIN" '2024-03-04 09:12:05'
e2e_launch env "${FAST_CLOCK[@]}" "$BIN"

start() { e2e_click_client 149 124; }
pause() { e2e_click_client 149 164; }
stop() { e2e_click_client 149 204; }

e2e_pick_new timed.job
log="$WORK/timed.job"

start; sleep 2
pause; sleep 1
pause; sleep 1
stop
for _ in $(seq 100); do grep -q 'Total job time' "$log" && break; sleep 0.05; done

lines=$(wc -l <"$log")
[ "$lines" -eq 9 ] || fail "expected the header and one block, got $lines lines: $(cat -A "$log")"
sed -n 5p "$log" | grep -qE '^Start Time: March 4, 2024 -- 09:1[2-9]:[0-9]{2} AM'$'\r''$' ||
  fail "start line: $(sed -n 5p "$log" | cat -A)"
sed -n 6p "$log" | grep -qE '^Stop Time:  March 4, 2024 -- 09:[0-9]{2}:[0-9]{2} AM'$'\r''$' ||
  fail "stop line: $(sed -n 6p "$log" | cat -A)"
sed -n 7p "$log" | grep -qE '^ {20}Time paused: 00:0[0-9]:[0-9]{2}'$'\r''$' ||
  fail "paused line: $(sed -n 7p "$log" | cat -A)"
first=$(sed -n 8p "$log" | sed -nE 's/^ {20}Time this session: +0 hours, +0([1-9]) minutes\r$/\1/p')
[ -n "$first" ] || fail "session line: $(sed -n 8p "$log" | cat -A)"
sed -n 9p "$log" | grep -qE "^ {20}Total job time: {8}0 hours, +$first minutes"$'\r''$' ||
  fail "total line: $(sed -n 9p "$log" | cat -A)"

# The chooser opens on the last choice, so Return picks the same job again.
e2e_menu_pick
CHOOSER=$(e2e_window 'Open a Job File')
xdotool windowfocus --sync "$CHOOSER"; xdotool key Return
e2e_gone 'Open a Job File'
e2e_wait_state picked
start; sleep 2
stop
for _ in $(seq 100); do [ "$(grep -c 'Total job time' "$log")" -eq 2 ] && break; sleep 0.05; done
second=$(sed -n 14p "$log" | sed -nE 's/^ {20}Time this session: +0 hours, +0([1-9]) minutes\r$/\1/p')
[ -n "$second" ] || fail "second session line: $(sed -n 14p "$log" | cat -A)"
sed -n 15p "$log" | grep -qE "^ {20}Total job time: {8}0 hours, +$((first + second)) minutes"$'\r''$' ||
  fail "the second total does not carry the first: $(sed -n 15p "$log" | cat -A)"

xdotool windowfocus --sync "$MAIN"
xdotool key alt+F4
wait "$APP"; status=$?; APP=""
[ $status -eq 0 ] || fail "the program exited with status $status"
echo "PASS: sessions of $first and $second minutes"
