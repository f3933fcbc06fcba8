#!/usr/bin/env bash
# The real program in a real X server, all its clocks sixty times too fast (a second is a
# minute), killed in the middle of its work:
#  1. kill -9 during a session: the next start brings the session back, paused, with the time
#     worked up to the last record; Stop records it once, with exactly that time;
#  2. killed inside a stop, after its block reached the log and before it forgot the record:
#     the next start finds the block and drops the record without a word;
#  3. a close the user confirms leaves nothing behind to restore;
#  4. SIGTERM (a logout) during a session ends the program with status 0 and keeps the record,
#     which the next start restores; SIGHUP with no session leaves nothing.
. "$(dirname "$0")/e2e-lib.sh"
BIN=$1
e2e_start_x
cd "$WORK"
state="$XDG_STATE_HOME/tavrino"
preload=$(e2e_faketime_preload "$BIN")

# Starts the program with its clocks from the stamp $1 on; sets APP and MAIN (the main window,
# told from a box of the same caption by its width).
launch_at() {
  env LD_PRELOAD="$preload" FAKETIME="@$1 x60" "$BIN" >>"$WORK/app.log" 2>&1 &
  APP=$!
  e2e_find_main
}
box() { e2e_box "$1"; } # the box over the main window, within $1 seconds
start() { e2e_click_client 149 124; }
pause() { e2e_click_client 149 164; }
stop() { e2e_click_client 149 204; }
records() { ls "$state" 2>/dev/null | grep '\.record$' || true; }
blocks() { grep -c 'Total job time' "$1" || true; }
killed() { wait "$APP" 2>/dev/null || true; APP=""; }
close_now() { # no job picked: the window closes without a question
  xdotool windowfocus --sync "$MAIN"; xdotool key alt+F4
  wait "$APP" || fail "the program exited with status $?"; APP=""
}
close_confirmed() {
  xdotool windowfocus --sync "$MAIN"; xdotool key alt+F4
  local confirm; confirm=$(e2e_window Confirm)
  xdotool windowfocus --sync "$confirm"; xdotool key Return
  wait "$APP" || fail "the program exited with status $?"; APP=""
}

echo "== 1. kill -9 during a session"
launch_at '2024-03-04 09:12:05'
e2e_pick_new crash.job
log="$WORK/crash.job"
start
sleep 3.6 # three minutes and a half of the program's time: three minute records
[ "$(records | wc -l)" -eq 1 ] || fail "no record while the session runs: $(ls -la "$state")"
kill -9 "$APP"; killed
record="$state/$(records)"
worked=$(sed -n 's/^worked-ms //p' "$record")
[ -n "$worked" ] && [ "$worked" -ge 120000 ] || fail "the record holds too little: $(cat "$record")"
minutes=$((worked / 60000))

launch_at '2024-03-04 11:00:00' # the program starts again later that morning
info=$(box 10) || fail "no box tells of the restored session"
sleep 0.3
import -window root "$WORK/restored.png" 2>/dev/null || true
# The box is the main window's, and has the focus, as every box of the program does.
xprop -id "$info" WM_TRANSIENT_FOR | grep -qi "# $(printf '0x%x' "$MAIN")\$" ||
  fail "the restore box is not the main window's: $(xprop -id "$info" WM_TRANSIENT_FOR)"
xprop -root _NET_ACTIVE_WINDOW | grep -qi "# $(printf '0x%x' "$info")\$" ||
  fail "the restore box is not the active window: $(xprop -root _NET_ACTIVE_WINDOW)"
xdotool windowfocus --sync "$info"; xdotool key Return
for _ in $(seq 100); do box 0 >/dev/null || break; sleep 0.05; done
[ "$(records | wc -l)" -eq 1 ] || fail "the restored session keeps no record"
grep -q '^paused 2024-03-04T' "$state/$(records)" || fail "restored, not paused: $(cat "$state/$(records)")"
sleep 2 # paused: two minutes of the program's time add nothing
stop
for _ in $(seq 100); do [ "$(blocks "$log")" -ge 1 ] && break; sleep 0.05; done
[ "$(blocks "$log")" -eq 1 ] || fail "expected one block: $(cat -A "$log")"
line() { sed -n "$1p" "$log" | tr -d '\r'; }
[[ $(line 5) =~ ^Start\ Time:\ March\ 4,\ 2024\ --\ 09:1[2-3]:[0-9]{2}\ AM$ ]] ||
  fail "start line: $(line 5)"
[[ $(line 6) =~ ^Stop\ Time:\ \ March\ 4,\ 2024\ --\ 11:0[0-9]:[0-9]{2}\ AM$ ]] ||
  fail "stop line: $(line 6)"
# Paused: the time the program was down, that is from the start to the stop less the time
# worked (the stamps give whole seconds).
seconds_of() { date -u -d "$(sed -E 's/^[^:]*: +//; s/ -- / /' <<<"$1")" +%s; }
paused=$(($(seconds_of "$(line 6)") - $(seconds_of "$(line 5)") - worked / 1000))
# TEXT SECONDS: the span text is within two seconds of SECONDS. Both stamps and the time worked
# are cut to whole seconds here, so SECONDS may be up to two off the program's own figure.
within() {
  local h m s; IFS=: read -r h m s <<<"$1"
  local got=$((10#$h * 3600 + 10#$m * 60 + 10#$s)); [ $((got - $2)) -le 2 ] && [ $(($2 - got)) -le 2 ]
}
[[ $(line 7) =~ ^\ {20}Time\ paused:\ ([0-9]{2}:[0-9]{2}:[0-9]{2})$ ]] &&
  within "${BASH_REMATCH[1]}" "$paused" || fail "paused line: $(line 7), expected $paused s"
[ "$(line 8)" = "$(printf '%20sTime this session:     0 hours,    %02d minutes' '' "$minutes")" ] ||
  fail "session line: $(line 8), expected $minutes minutes"
[ "$(line 9)" = "$(printf '%20sTotal job time:        0 hours, %5d minutes' '' "$minutes")" ] ||
  fail "total line: $(line 9)"
[ -z "$(records)" ] || fail "a stopped session left its record"
close_now

echo "== 2. killed inside a stop"
launch_at '2024-03-04 13:00:00'
e2e_pick_new midstop.job
log="$WORK/midstop.job"
start
sleep 2.5
# The stop writes its block, then flushes it to disk: killed at that flush, the block is in
# the log, and the record, which the stop forgets only after it, is still there.
strace -qq -f -p "$APP" -P "$log" -e trace=fsync -e inject=fsync:signal=KILL:when=1 \
  -o "$WORK/strace.log" &
TRACER=$!
sleep 1
stop
killed
wait "$TRACER" 2>/dev/null || true
[ "$(blocks "$log")" -eq 1 ] || fail "the block did not reach the log: $(cat -A "$log")"
[ "$(records | wc -l)" -eq 1 ] || fail "killed after its stop forgot the record"
grep -q '^stop-from ' "$state/$(records)" || fail "the record says no stop was under way"
cp "$log" "$WORK/midstop.before"

launch_at '2024-03-04 14:00:00'
if extra=$(box 3); then
  import -window root "$WORK/midstop-box.png" 2>/dev/null || true
  fail "a box after a stop that had reached the log (screenshot $WORK/midstop-box.png)"
fi
[ -z "$(records)" ] || fail "the record of a recorded session was kept: $(records)"
cmp -s "$log" "$WORK/midstop.before" || fail "the log changed"
[ "$(blocks "$log")" -eq 1 ] || fail "the session is in the log more than once"

echo "== 3. a confirmed close"
e2e_pick_new closed.job
start
sleep 1.5
[ "$(records | wc -l)" -eq 1 ] || fail "no record while the session runs"
close_confirmed
# Nothing but the session kept aside as discarded.
left=$(ls -A "$state")
[[ $left =~ ^[0-9a-f]{8}\.discarded$ ]] || fail "a confirmed close left $left"
rm "$state/$left" # the steps below start from an empty folder again
launch_at '2024-03-04 15:00:00'
! box 3 >/dev/null || fail "a box after a confirmed close"
close_now
echo "== 4. SIGTERM during a session, SIGHUP without one"
launch_at '2024-03-04 16:00:00'
e2e_pick_new logout.job
log="$WORK/logout.job"
start
sleep 1.5
kill -TERM "$APP"
wait "$APP" || fail "SIGTERM: the program exited with status $?"; APP=""
[ "$(records | wc -l)" -eq 1 ] || fail "SIGTERM: no record kept: $(ls -A "$state")"
record=$(records)
[ "$(ls -A "$state" | grep -vx -e "$record" -e "${record%.record}.lock")" = "" ] ||
  fail "SIGTERM left more than the record and its lock: $(ls -A "$state")"
launch_at '2024-03-04 17:00:00'
info=$(box 10) || fail "no box tells of the session ended by SIGTERM"
xdotool windowfocus --sync "$info"; xdotool key Return
for _ in $(seq 100); do box 0 >/dev/null || break; sleep 0.05; done
stop
for _ in $(seq 100); do [ "$(blocks "$log")" -ge 1 ] && break; sleep 0.05; done
[ "$(blocks "$log")" -eq 1 ] || fail "the session ended by SIGTERM was not recorded once: $(cat -A "$log")"
kill -HUP "$APP"
wait "$APP" || fail "SIGHUP: the program exited with status $?"; APP=""
[ -z "$(ls -A "$state" 2>/dev/null)" ] || fail "SIGHUP without a session left $(ls -A "$state")"
echo "PASS: a session of $minutes minutes came back after kill -9; a stop killed half way counted once"
