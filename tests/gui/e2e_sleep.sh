#!/usr/bin/env bash
# The real program in a real X server, the machine made to sleep by a preload library of the
# tests' own that moves the wall and boot clocks ahead while the monotonic clock stands:
#  1. two sleeps in one session: a question each time, which Enter, Escape and closing leave
#     open; Keep as Work keeps the first sleep as work, Count as Paused puts the second into the
#     paused time, and the stop's block says so;
#  2. killed while the question is open: the record holds the sleep and not as time worked; the
#     next start brings the session back and asks the same question again.
. "$(dirname "$0")/e2e-lib.sh"
BIN=$1
SHIM=$2
e2e_start_x
cd "$WORK"
state="$XDG_STATE_HOME/tavrino"
offset="$WORK/offset"
echo 0 >"$offset"
asan=$(ldd "$BIN" | awk '/libasan/ { print $3 }')
preload="${asan:+$asan:}$SHIM"

# Starts the program; sets APP and MAIN.
launch() {
  env LD_PRELOAD="$preload" TAVRINO_SLEEP_OFFSET_FILE="$offset" "$BIN" >>"$WORK/app.log" 2>&1 &
  APP=$!
  e2e_find_main
}
box_gone() {
  for _ in $(seq 100); do e2e_box 0 >/dev/null || return 0; sleep 0.05; done
  fail "the box stays after its answer"
}
# The machine sleeps for $1 seconds.
sleep_for() { echo $(($(cat "$offset") + $1 * 1000)) >"$offset"; }
no_records() {
  for _ in $(seq 100); do [ -z "$(records)" ] && return 0; sleep 0.05; done
  fail "a stopped session left its record: $(records)"
}
start() { e2e_click_client 149 124; }
stop() { e2e_click_client 149 204; }
records() { ls "$state" 2>/dev/null | grep '\.record$' || true; }
line() { sed -n "$2p" "$1" | tr -d '\r'; }
seconds_of() { date -u -d "$(sed -E 's/^[^:]*: +//; s/ -- / /' <<<"$1")" +%s; }
wait_block() {
  for _ in $(seq 100); do grep -q 'Total job time' "$1" && return 0; sleep 0.05; done
  fail "no block in $1: $(cat -A "$1")"
}
# Asks the question box $1 with keys that must not answer it, then checks it is still open.
keys_answer_nothing() {
  xdotool windowfocus --sync "$1"
  xdotool key Return
  xdotool key KP_Enter
  xdotool key Escape
  xdotool key alt+F4 # the window manager's close
  sleep 0.5
  local now; now=$(e2e_box 0) || fail "Enter, Escape or closing answered the question"
  [ "$now" = "$1" ] || fail "another box ($now) than the question ($1)"
}

echo "== 1. two sleeps in one session"
launch
e2e_pick_new asleep.job
log="$WORK/asleep.job"
start
sleep 1.5
sleep_for 7200
question=$(e2e_box 5) || fail "no question after a sleep of two hours"
import -window root "$WORK/question.png" 2>/dev/null || true
keys_answer_nothing "$question"
xdotool windowfocus --sync "$question"
xdotool key alt+k # Keep as Work
box_gone
sleep 1.5
sleep_for 3600
question=$(e2e_box 5) || fail "no question after a second sleep"
xdotool windowfocus --sync "$question"
xdotool key alt+p # Count as Paused
box_gone
sleep 1
stop
wait_block "$log"
[ "$(line "$log" 7)" = "$(printf '%20sTime paused: 01:00:00' '')" ] ||
  fail "paused line: $(line "$log" 7)"
[ "$(line "$log" 8)" = "$(printf '%20sTime this session:     2 hours,    00 minutes' '')" ] ||
  fail "session line: $(line "$log" 8)"
span=$(($(seconds_of "$(line "$log" 6)") - $(seconds_of "$(line "$log" 5)")))
[ "$span" -ge 10800 ] && [ "$span" -le 10830 ] || fail "from start to stop $span s, not 3 h"
no_records

echo "== 2. killed while the question is open"
e2e_pick_new killed.job
log="$WORK/killed.job"
start
sleep 1.5
sleep_for 5400
question=$(e2e_box 5) || fail "no question after a sleep of an hour and a half"
record="$state/$(records)"
# The span of the sleep to the millisecond, give or take the few between the two clocks'
# readings that measure it (a slow build takes one more now and then).
slept='^away .* 540000[0-9] asleep$'
grep -q "$slept" "$record" || fail "the record holds no sleep: $(cat "$record")"
worked=$(sed -n 's/^worked-ms //p' "$record")
[ "$worked" -lt 60000 ] || fail "the record counts the sleep as worked: $(cat "$record")"
kill -9 "$APP"
wait "$APP" 2>/dev/null || true
APP=""

launch
info=$(e2e_box 10) || fail "no box tells of the restored session"
xdotool windowfocus --sync "$info"
xdotool key Return
for _ in $(seq 100); do [ "$(e2e_box 0)" != "$info" ] && break; sleep 0.05; done
question=$(e2e_box 5) || fail "the restored session's question is not asked again"
[ "$question" != "$info" ] || fail "the box of the restored session does not close"
keys_answer_nothing "$question"
grep -q "$slept" "$state/$(records)" || fail "the restart lost the question's span"
xdotool windowfocus --sync "$question"
xdotool key alt+k # Keep as Work
box_gone
stop
wait_block "$log"
[ "$(line "$log" 8)" = "$(printf '%20sTime this session:     1 hours,    30 minutes' '')" ] ||
  fail "session line: $(line "$log" 8)"
[[ $(line "$log" 7) =~ ^\ {20}Time\ paused:\ 00:00:[0-5][0-9]$ ]] ||
  fail "paused line: $(line "$log" 7)"
no_records
echo "PASS: two sleeps asked about and answered each way; a question open at a kill asked again"
