# Helpers for driving the real program in a real X server, as a person would.
# Sourced by the end-to-end tests; needs Xvfb, xdotool and xdpyinfo.

set -euo pipefail

fail() { echo "FAIL: $*" >&2; exit 1; }

e2e_start_x() {
  WORK=$(mktemp -d)
  trap e2e_cleanup EXIT
  # Let the server pick a free display and tell us its number.
  exec {displayfd}<> <(:)
  Xvfb -displayfd "$displayfd" -screen 0 1024x768x24 -nolisten tcp >"$WORK/xvfb.log" 2>&1 &
  XPID=$!
  local number=""
  for _ in $(seq 200); do
    read -r -t 0.1 number <&"$displayfd" || true
    [ -n "$number" ] && break
  done
  [ -n "$number" ] || fail "Xvfb did not start: $(cat "$WORK/xvfb.log")"
  export DISPLAY=":$number"
  until xdpyinfo >/dev/null 2>&1; do sleep 0.05; done
  # A window manager, so windows have frames, focus and a close command as on a desktop.
  openbox </dev/null >"$WORK/openbox.log" 2>&1 &
  WMPID=$!
  for _ in $(seq 100); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
    sleep 0.05
  done
  unset QT_QPA_PLATFORM
  export XDG_RUNTIME_DIR="$WORK/runtime"; mkdir -m 700 -p "$XDG_RUNTIME_DIR"
  export HOME="$WORK/home"; mkdir -p "$HOME"
}

e2e_cleanup() {
  local status=$?
  # Every process goes, whatever a kill or a wait returns (a killed child's wait gives 143).
  set +e
  [ -n "${APP:-}" ] && kill "$APP" 2>/dev/null && wait "$APP" 2>/dev/null
  [ -n "${WMPID:-}" ] && kill "$WMPID" 2>/dev/null && wait "$WMPID" 2>/dev/null
  [ -n "${XPID:-}" ] && kill "$XPID" 2>/dev/null && wait "$XPID" 2>/dev/null
  if [ $status -ne 0 ] && [ -n "${WORK:-}" ]; then
    import -window root "$WORK/failure.png" 2>/dev/null && echo "screenshot: $WORK/failure.png" >&2
  elif [ -n "${WORK:-}" ]; then
    rm -rf "$WORK"
  fi
}

# Waits for a visible window whose title is exactly $1; prints its id.
e2e_window() {
  local id
  id=$(timeout 20 xdotool search --sync --onlyvisible --name "^$1\$" | head -1) ||
    fail "no window '$1'"
  echo "$id"
}

e2e_gone() {
  for _ in $(seq 200); do
    xdotool search --onlyvisible --name "^$1\$" >/dev/null 2>&1 || return 0
    sleep 0.05
  done
  fail "window '$1' is still there"
}

# Clicks the point x, y of the main window's client area (below the menu bar).
e2e_click_client() {
  local height bar
  height=$(xdotool getwindowgeometry --shell "$MAIN" | sed -n 's/^HEIGHT=//p')
  bar=$((height - 253))
  xdotool mousemove --window "$MAIN" "$1" $(($2 + bar)) click 1
}

# The menu bar's commands, by their place on the bar.
e2e_menu_pick() { xdotool mousemove --window "$MAIN" 20 8 click 1; }

e2e_type_into() {
  xdotool windowfocus --sync "$1"
  xdotool type --delay 20 "$2"
  xdotool key Return
}

# Starts the program ($1, then any more arguments) in $WORK; sets APP and MAIN.
e2e_launch() {
  "$@" >"$WORK/app.log" 2>&1 &
  APP=$!
  MAIN=$(e2e_window Tavrino)
  xdotool windowfocus --sync "$MAIN"
}

# "Pick a Job", types a new name ($1) into the chooser and waits for the new log in $WORK.
e2e_pick_new() {
  e2e_menu_pick
  local chooser
  chooser=$(e2e_window 'Open a Job File')
  e2e_type_into "$chooser" "$1"
  e2e_gone 'Open a Job File'
  for _ in $(seq 100); do [ -s "$WORK/$1" ] && return 0; sleep 0.05; done
  fail "no log $1 was created"
}

# Sets FAST_CLOCK to the environment in which the program ($1) sees its wall clock start at
# $2 and run sixty times too fast; the one-second timer keeps real time. A sanitizer build
# needs its runtime loaded before the clock library.
e2e_fast_clock() {
  local fake asan preload
  fake=$(ls /usr/lib/*/faketime/libfaketime.so.1 2>/dev/null | head -1)
  [ -n "$fake" ] || fail "libfaketime is not installed"
  preload=$fake
  asan=$(ldd "$1" | awk '/libasan/ { print $3 }')
  [ -n "$asan" ] && preload="$asan:$fake"
  FAST_CLOCK=(LD_PRELOAD="$preload" FAKETIME="@$2 x60" FAKETIME_DONT_FAKE_MONOTONIC=1)
}

# Closes the main window with Alt+F4, answers the close question OK, and checks that the
# program then ended with status 0.
e2e_close_confirmed() {
  xdotool windowfocus --sync "$MAIN"
  xdotool key alt+F4
  local confirm status
  confirm=$(e2e_window Confirm)
  xdotool windowfocus --sync "$confirm"
  xdotool key Return
  wait "$APP" && status=0 || status=$?
  APP=""
  [ "$status" -eq 0 ] || fail "the program exited with status $status"
}
