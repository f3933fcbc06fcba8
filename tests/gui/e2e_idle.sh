#!/usr/bin/env bash
# The real program in a real X server with --away-after=1: a session runs with no keyboard or
# pointer input for a little over a minute, then the pointer moves; the question asks about the
# time nobody used the computer, which the session record holds until the answer.
. "$(dirname "$0")/e2e-lib.sh"
BIN=$1
e2e_start_x
cd "$WORK"
state="$XDG_STATE_HOME/tavrino"
extensions=$(xdpyinfo -queryExtensions)
grep -q MIT-SCREEN-SAVER <<<"$extensions" || {
  echo "SKIP: this X server has no screen saver extension"
  exit 77
}
records() { ls "$state" 2>/dev/null | grep '\.record$' || true; }

e2e_launch "$BIN" --away-after=1
e2e_pick_new idle.job
log="$WORK/idle.job"
e2e_click_client 149 124 # Start Session
sleep 67                 # nobody there
! e2e_box 0 >/dev/null || fail "asked before anybody came back"
xdotool mousemove_relative 5 5
question=$(e2e_box 5) || fail "no question after a minute without input"
record="$state/$(records)"
away=$(sed -n 's/^away .* \([0-9]*\) idle$/\1/p' "$record")
[ -n "$away" ] && [ "$away" -ge 62000 ] && [ "$away" -le 70000 ] ||
  fail "the record holds no time away of about 67 s: $(cat "$record")"
xdotool windowfocus --sync "$question"
xdotool key alt+k # Keep as Work
for _ in $(seq 100); do e2e_box 0 >/dev/null || break; sleep 0.05; done
e2e_click_client 149 204 # Stop Session
for _ in $(seq 100); do grep -q 'Total job time' "$log" && break; sleep 0.05; done
session=$(sed -n 8p "$log" | tr -d '\r')
[ "$session" = "$(printf '%20sTime this session:     0 hours,    01 minutes' '')" ] ||
  fail "kept as work, the minute is not in the session: $session"
grep -q 'tavrino:' "$WORK/app.log" && fail "complaints: $(cat "$WORK/app.log")"
echo "PASS: a minute and more without input asked about when the pointer moved (${away} ms)"
