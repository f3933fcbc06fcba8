#!/usr/bin/env bash
# The real program in a real X server, its wall clock set back two hours by hand during a
# session of a little over a minute, then killed as a crash kills it. The boot clock, which the
# session is timed on, runs on; the record says how far the wall clock was set back, so the next
# start restores the session rather than setting its record aside, and its Stop records it once.
. "$(dirname "$0")/e2e-lib.sh"
BIN=$1
e2e_start_x
cd "$WORK"
state="$XDG_STATE_HOME/tavrino"
records() { ls "$state" 2>/dev/null | grep '\.record$' || true; }

offset="$WORK/wall-clock-offset"
echo "+0" >"$offset"
preload=$(e2e_faketime_preload "$BIN")
launch() {
  env LD_PRELOAD="$preload" FAKETIME_TIMESTAMP_FILE="$offset" FAKETIME_NO_CACHE=1 \
    FAKETIME_DONT_FAKE_MONOTONIC=1 "$BIN" >>"$WORK/app.log" 2>&1 &
  APP=$!
  e2e_find_main
}

launch
e2e_pick_new back.job
log="$WORK/back.job"
e2e_click_client 149 124 # Start
sleep 5
echo "-2h" >"$offset"
sleep 68 # the minute's record is written with the clock two hours back
record="$state/$(records)"
grep -q '^layout 3$' "$record" || fail "the record is not of the layout that tells a clock set back: $(cat "$record")"
set_back=$(sed -n 's/^clock-set-back-ms //p' "$record")
[ -n "$set_back" ] && [ "$set_back" -ge 7195000 ] && [ "$set_back" -le 7205000 ] ||
  fail "the record says the clock was set back by ${set_back:-nothing} ms: $(cat "$record")"
kill -9 "$APP"; wait "$APP" 2>/dev/null || true; APP=""

launch
info=$(e2e_box 10) || fail "no box after the restart"
title=$(xdotool getwindowname "$info")
sleep 0.3
import -window root "$WORK/restored.png" 2>/dev/null || true
[ -z "$(ls "$state" | grep 'set-aside' || true)" ] || fail "the record was set aside: $(ls "$state")"
xdotool windowfocus --sync "$info"; xdotool key Return
for _ in $(seq 100); do e2e_box 0 >/dev/null || break; sleep 0.05; done
! e2e_box 1 >/dev/null || fail "a second box after the restore"
e2e_click_client 149 204 # Stop
for _ in $(seq 100); do grep -q 'Total job time' "$log" && break; sleep 0.05; done
[ "$(grep -c 'Total job time' "$log")" -eq 1 ] || fail "not recorded once: $(cat -A "$log")"
line() { sed -n "$1p" "$log" | tr -d '\r'; }
[ "$(line 8)" = "$(printf '%20sTime this session:     0 hours,    01 minutes' '')" ] ||
  fail "session line: $(line 8)"
[ "$(line 9)" = "$(printf '%20sTotal job time:        0 hours,     1 minutes' '')" ] ||
  fail "total line: $(line 9)"
[ -z "$(records)" ] || fail "the stopped session left its record"
xdotool windowfocus --sync "$MAIN"; xdotool key alt+F4
wait "$APP" || fail "the program exited with status $?"; APP=""
echo "PASS: a session with the wall clock set back two hours came back after a crash and was recorded once ($title)"
