#!/usr/bin/env bash
# The real program in a real X server while its wall clock is set during a session: a day
# forward, then back to before the start. The boot clock is left alone, so the session is
# recorded as the minute that really passed; only the stamps show the wall clock.
. "$(dirname "$0")/e2e-lib.sh"
BIN=$1
e2e_start_x
cd "$WORK"

offset="$WORK/wall-clock-offset"
echo "+0" >"$offset"
preload=$(e2e_faketime_preload "$BIN")
e2e_launch env LD_PRELOAD="$preload" FAKETIME_TIMESTAMP_FILE="$offset" FAKETIME_NO_CACHE=1 \
  FAKETIME_DONT_FAKE_MONOTONIC=1 "$BIN"

stamp() { LC_ALL=C date -d "$1" '+%B %-d, %Y -- %I:%M'; }

e2e_pick_new jump.job
log="$WORK/jump.job"
start_early=$(stamp now)
e2e_click_client 149 124 # Start
start_late=$(stamp now)
sleep 15
echo "+1d" >"$offset"
sleep 15
echo "-3h" >"$offset" # three hours back: before the start
sleep 33
stop_early=$(stamp '-3 hours')
e2e_click_client 149 204 # Stop
stop_late=$(stamp '-3 hours')
for _ in $(seq 100); do grep -q 'Total job time' "$log" && break; sleep 0.05; done

lines=$(wc -l <"$log")
[ "$lines" -eq 9 ] || fail "expected the header and one block, got $lines lines: $(cat -A "$log")"
line() { sed -n "$1p" "$log" | tr -d '\r'; }
matches_either() { # LINE LABEL EARLY LATE
  [[ $1 =~ ^$2\ ($3|$4):[0-9]{2}\ (AM|PM)$ ]]
}
matches_either "$(line 5)" 'Start Time:' "$start_early" "$start_late" ||
  fail "start line: $(line 5), expected $start_early"
matches_either "$(line 6)" 'Stop Time: ' "$stop_early" "$stop_late" ||
  fail "stop line: $(line 6), expected $stop_early"
[ "$(line 7)" = "$(printf '%20sTime paused: 00:00:00' '')" ] || fail "paused line: $(line 7)"
[ "$(line 8)" = "$(printf '%20sTime this session:     0 hours,    01 minutes' '')" ] ||
  fail "session line: $(line 8)"
[ "$(line 9)" = "$(printf '%20sTotal job time:        0 hours,     1 minutes' '')" ] ||
  fail "total line: $(line 9)"

xdotool windowfocus --sync "$MAIN"
xdotool key alt+F4
wait "$APP"; status=$?; APP=""
[ $status -eq 0 ] || fail "the program exited with status $status"
echo "PASS: a minute recorded across a wall clock set a day forward and back past the start"
