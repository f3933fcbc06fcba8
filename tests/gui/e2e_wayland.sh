#!/usr/bin/env bash
# The real program on a Wayland compositor (Weston, shown in an X server), started with a job
# and left to choose its platform: it runs natively on Wayland. Start and stop a session, pick
# the job again through the chooser, and close: Cancel keeps it, OK ends it.
# Weston places every window itself, so the main window is found on Weston's screen by its
# face colour, and the points clicked are measured from there (Qt's own title bar included).
. "$(dirname "$0")/e2e-lib.sh"
BIN=$1
command -v weston >/dev/null || { echo "SKIP: weston is not installed"; exit 77; }
ls /usr/lib/*/qt6/plugins/platforms/libqwayland-generic.so >/dev/null 2>&1 ||
  { echo "SKIP: Qt's Wayland plugin (qt6-wayland) is not installed"; exit 77; }

e2e_start_x
cd "$WORK"
# Weston's screen is a plain X window; a window manager around it only gets in the way.
kill "$WMPID" && wait "$WMPID" || true
WMPID=""
socket=tavrino-wl-$$
weston --backend=x11-backend.so --socket="$socket" --use-pixman --width=1024 --height=700 \
  --idle-time=0 </dev/null >"$WORK/weston.log" 2>&1 &
WESTON_PID=$!
# The program first, then Weston, then the X server: Weston spins when its X server goes.
stop_weston() {
  local status=$?
  if [ -n "${APP:-}" ]; then
    kill "$APP" 2>/dev/null || true
    wait "$APP" 2>/dev/null || true
    APP=""
  fi
  kill "$WESTON_PID" 2>/dev/null || true
  wait "$WESTON_PID" 2>/dev/null || true
  set +e
  (exit $status) # e2e_cleanup reads the script's status from $?
  e2e_cleanup
}
trap stop_weston EXIT
for _ in $(seq 200); do [ -S "$XDG_RUNTIME_DIR/$socket" ] && break; sleep 0.05; done
[ -S "$XDG_RUNTIME_DIR/$socket" ] || fail "weston did not start: $(cat "$WORK/weston.log")"
OUTPUT=""
for _ in $(seq 200); do
  OUTPUT=$(xdotool search --onlyvisible --class 'Weston Compositor' 2>/dev/null | head -1) || true
  [ -n "$OUTPUT" ] && break
  sleep 0.1
done
[ -n "$OUTPUT" ] || fail "no Weston window on $DISPLAY: $(xwininfo -root -tree | grep -i weston) $(head -12 "$WORK/weston.log")"

log="$WORK/Harbor Street.job"
printf '               WORK LOG FOR PROJECT DEFINED BY FILE\r\n%s\r\n\r\n' "$log" >"$log"
printf '\r\nStart Time: ...\r\n%20sTotal job time: %9d hours, %5d minutes\r\n' '' 8 3 >>"$log"

e2e_fast_clock "$BIN" '2024-03-04 09:12:05'
# Under the sanitizers, Qt's Wayland plugin is unloaded at exit with an allocation of its own
# still held, which the leak check cannot name; the X11 tests check the program's leaks.
leaks=()
ldd "$BIN" | grep -q libasan && leaks=(ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0")
WAYLAND_DISPLAY=$socket env "${FAST_CLOCK[@]}" "${leaks[@]}" "$BIN" "Harbor Street.job" \
  >"$WORK/app.log" 2>&1 &
APP=$!

# Weston draws the pointer on its screen: for each picture it is parked on the panel at the
# top, which the search for the window leaves out.
shot() {
  xdotool mousemove --window "$OUTPUT" 2 2
  sleep 0.2
  import -window "$OUTPUT" "$WORK/$1.png"
}
# The box of the window's face colour on Weston's screen: WxH+X+Y.
face_box() {
  convert "$WORK/$1.png" -crop 1024x668+0+32 +repage -fill black +opaque '#efefef' \
    -format '%@' info: 2>/dev/null
}
# The window with Qt's title bar and frame: 302 wide, some 300 high.
window='^30[0-9]x3[0-9][0-9]\+([0-9]+)\+([0-9]+)$'
box=""
for _ in $(seq 100); do
  xdotool search --name '^Tavrino$' >/dev/null 2>&1 && fail "the program runs on X11, not Wayland"
  kill -0 "$APP" 2>/dev/null || fail "the program ended: $(cat "$WORK/app.log")"
  shot up
  box=$(face_box up)
  [[ $box =~ $window ]] && break
  sleep 0.1
done
[[ $box =~ $window ]] || fail "no window on Weston's screen: $box"
left=${BASH_REMATCH[1]} top=$((BASH_REMATCH[2] + 32))
echo "Weston placed the window at $left,$top ($box with Qt's title bar)"

click() { xdotool mousemove --window "$OUTPUT" $((left + $1)) $((top + $2)) click 1; }
start() { click 152 172; }
stop() { click 152 252; }
pick() { click 38 38; }
close_box() { click 285 14; }
changed() { compare -metric AE "$WORK/$1.png" "$WORK/$2.png" null: 2>&1 || true; }

start; sleep 2; stop
for _ in $(seq 100); do grep -q 'Time this session' "$log" && break; sleep 0.05; done
session=$(tail -2 "$log" | head -1 |
  sed -nE 's/^ {20}Time this session: +0 hours, +0([1-9]) minutes\r$/\1/p')
[ -n "$session" ] || fail "no session recorded: $(cat -A "$log")"
tail -1 "$log" | grep -qE "^ {20}Total job time: +8 hours, +$((3 + session)) minutes"$'\r''$' ||
  fail "the total does not carry the prior 8 hours 3 minutes: $(tail -1 "$log" | cat -A)"

# The chooser, on the job named at start: Return picks it again.
shot before-chooser
pick; sleep 1.5; shot chooser
[ "$(changed before-chooser chooser)" -gt 20000 ] || fail "no chooser came up"
xdotool key Return; sleep 1; shot picked
[ "$(changed before-chooser picked)" -lt 20000 ] || fail "the chooser did not close"

# With the job picked, closing asks; Escape answers Cancel and the program goes on.
close_box; sleep 1; shot question
[ "$(changed picked question)" -gt 5000 ] || fail "no close question came up"
xdotool key Escape; sleep 1
kill -0 "$APP" || fail "Cancel ended the program"
close_box; sleep 1; shot question-again
[ "$(changed picked question-again)" -gt 5000 ] || fail "no close question the second time"
xdotool key Return
wait "$APP" && status=0 || status=$?
APP=""
[ "$status" -eq 0 ] || fail "the program exited with status $status: $(cat "$WORK/app.log")"
[ "$(grep -c 'Total job time' "$log")" -eq 2 ] || fail "the close wrote to the log"
echo "PASS: on Wayland, a session of $session minutes added to 8 hours 3 minutes"
