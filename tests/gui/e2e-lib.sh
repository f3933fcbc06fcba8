# Helpers for driving the real program in a real X server, as a person would.
# Sourced by the end-to-end tests; needs Xvfb, openbox, xdotool and x11-utils (xdpyinfo, xprop,
# xwininfo, xmessage); metacity, fluxbox and icewm for the tests under those managers.

set -euo pipefail

fail() { echo "FAIL: $*" >&2; exit 1; }

# An X server of its own on a free display, and $WORK; both go when the test ends.
e2e_start_server() {
  WORK=$(mktemp -d)
  trap e2e_cleanup EXIT
  # Let the server pick a free display and tell us its number.
  exec {displayfd}<> <(:)
  Xvfb -displayfd "$displayfd" -screen 0 1024x768x24 -nolisten tcp >"$WORK/xvfb.log" 2>&1 &
  XPID=$!
  # One read to one deadline, and only a whole line: a read that times out keeps what it had,
  # and "1" of "12" would be another test's server.
  local number=""
  read -r -t 20 number <&"$displayfd" && [ -n "$number" ] ||
    fail "Xvfb did not start: $(cat "$WORK/xvfb.log")"
  export DISPLAY=":$number"
  until xdpyinfo >/dev/null 2>&1; do sleep 0.05; done
  e2e_start_bus
}

# A session bus of the test's own, as every desktop session has, for everything the test starts.
# Without one the D-Bus library starts a bus through dbus-launch where dbus-x11 is installed,
# which hangs under the sanitizers and libfaketime; and a bus of the user's own is no test's.
e2e_start_bus() {
  unset DBUS_SESSION_BUS_PID DBUS_SESSION_BUS_WINDOWID
  dbus-daemon --session --nofork --nosyslog --address="unix:path=$WORK/bus" --print-address=1 \
    </dev/null >"$WORK/bus.address" 2>"$WORK/bus.log" &
  BUSPID=$!
  for _ in $(seq 200); do [ -s "$WORK/bus.address" ] && break; sleep 0.05; done
  [ -s "$WORK/bus.address" ] || fail "the session bus did not start: $(cat "$WORK/bus.log")"
  DBUS_SESSION_BUS_ADDRESS=$(head -1 "$WORK/bus.address")
  export DBUS_SESSION_BUS_ADDRESS
}

# Ends the test as skipped, with its reason, when the window manager $1 is not installed.
e2e_need_wm() {
  command -v "$1" >/dev/null || { echo "SKIP: the window manager $1 is not installed"; exit 77; }
}

# Starts the window manager $1 (openbox when none is named) and waits until it frames windows;
# sets WM and WMPID. Its home, and so its settings, are the test's own.
e2e_start_wm() {
  WM=${1:-openbox}
  e2e_need_wm "$WM"
  case $WM in
    metacity) HOME="$WORK/home" metacity --replace </dev/null >"$WORK/wm.log" 2>&1 & ;;
    *) HOME="$WORK/home" "$WM" </dev/null >"$WORK/wm.log" 2>&1 & ;;
  esac
  WMPID=$!
  e2e_wait_for_wm
}

# The window manager is openbox unless $1 names another.
e2e_start_x() {
  [ -z "${1:-}" ] || e2e_need_wm "$1"
  e2e_start_server
  mkdir -p "$WORK/home"
  # A window manager, so windows have frames, focus and a close command as on a desktop.
  e2e_start_wm "${1:-openbox}"
  unset QT_QPA_PLATFORM
  export XDG_RUNTIME_DIR="$WORK/runtime"; mkdir -m 700 -p "$XDG_RUNTIME_DIR"
  export HOME="$WORK/home"; mkdir -p "$HOME"
  export XDG_STATE_HOME="$WORK/state" # where a running session keeps its record
}

# Waits until the window manager frames new windows. Openbox names itself on the root window
# (_NET_SUPPORTING_WM_CHECK) and takes the requests to map and place windows well before its
# event loop runs; what it reads while still starting up then waits, unhandled, until some
# later event wakes it. A window shown in that time stays unmapped at its first size for good
# on an idle screen. So a probe window must get its frame first; meanwhile a property of the
# root window that openbox reads and ignores is changed, to wake it.
e2e_wait_for_wm() {
  xmessage -name e2e-wm-probe -title e2e-wm-probe probe >/dev/null 2>&1 &
  local probe=$! id="" managed=""
  # Up to 20 s: under the sanitizers with the other tests running, openbox starts slowly.
  for i in $(seq 400); do
    [ -n "$id" ] || id=$(xdotool search --name '^e2e-wm-probe$' 2>/dev/null | head -1) || true
    if [ -n "$id" ] && xprop -id "$id" WM_STATE 2>/dev/null | grep -q 'window state: Normal'; then
      managed=yes
      break
    fi
    xprop -root -f _E2E_WAKE 32c -set _E2E_WAKE "$i" 2>/dev/null || true
    sleep 0.05
  done
  kill "$probe" 2>/dev/null && { wait "$probe" 2>/dev/null || true; }
  xprop -root -remove _E2E_WAKE 2>/dev/null || true
  [ -n "$managed" ] || fail "the window manager frames no window: $(cat "$WORK/wm.log")"
  e2e_gone e2e-wm-probe
}

e2e_cleanup() {
  local status=$?
  # The screen as the failure left it, while the X server is still there.
  if [ $status -ne 0 ] && [ -n "${WORK:-}" ] && [ -n "${DISPLAY:-}" ]; then
    import -window root "$WORK/failure.png" 2>/dev/null && echo "screenshot: $WORK/failure.png" >&2
  fi
  # A killed process's wait fails; that must not end the cleanup before the X server is gone.
  [ -n "${APP:-}" ] && kill "$APP" 2>/dev/null && { wait "$APP" 2>/dev/null || true; }
  # fluxbox ignores SIGTERM.
  [ -n "${WMPID:-}" ] && kill -KILL "$WMPID" 2>/dev/null && { wait "$WMPID" 2>/dev/null || true; }
  [ -n "${XPID:-}" ] && kill "$XPID" 2>/dev/null && { wait "$XPID" 2>/dev/null || true; }
  [ -n "${BUSPID:-}" ] && kill "$BUSPID" 2>/dev/null && { wait "$BUSPID" 2>/dev/null || true; }
  [ $status -eq 0 ] && [ -n "${WORK:-}" ] && rm -rf "$WORK"
  exit $status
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

# The LD_PRELOAD that runs the program $1 under libfaketime: a sanitizer build needs its
# runtime loaded before the clock library.
e2e_faketime_preload() {
  local fake asan
  fake=$(ls /usr/lib/*/faketime/libfaketime.so.1 2>/dev/null | head -1)
  [ -n "$fake" ] || fail "libfaketime is not installed"
  asan=$(ldd "$1" | awk '/libasan/ { print $3 }')
  echo "${asan:+$asan:}$fake"
}

# Starts the program ($1, then any more arguments) in $WORK; sets APP and MAIN.
e2e_launch() {
  "$@" >"$WORK/app.log" 2>&1 &
  APP=$!
  MAIN=$(e2e_window Tavrino)
  xdotool windowfocus --sync "$MAIN"
}

# "Print Job Log", by its place on the bar.
e2e_menu_print() { xdotool mousemove --window "$MAIN" 175 8 click 1; }

# The whole window $1, frame included, once the window manager has told its frame:
# "x y width height" on the screen.
e2e_frame_rect() {
  local extents geometry
  for _ in $(seq 100); do
    extents=$(xprop -id "$1" _NET_FRAME_EXTENTS 2>/dev/null | sed -n 's/.* = //p' | tr -d ,)
    [ -n "$extents" ] && break
    sleep 0.05
  done
  [ -n "$extents" ] || fail "the window manager tells no frame for window $1"
  geometry=$(xwininfo -id "$1" | awk '/Absolute upper-left X/ { x = $4 } /Absolute upper-left Y/ { y = $4 }
    /^ *Width:/ { w = $2 } /^ *Height:/ { h = $2 } END { print x, y, w, h }')
  # _NET_FRAME_EXTENTS is left, right, top, bottom.
  set -- $geometry $extents
  echo $(($1 - $5)) $(($2 - $7)) $(($3 + $5 + $6)) $(($4 + $7 + $8))
}

# Waits until the whole window $1 ($2 names it in messages) is centred on the screen, to a
# pixel; fails with where it is.
e2e_expect_centred() {
  local screen rect
  screen=$(xwininfo -root | awk '/^ *Width:/ { w = $2 } /^ *Height:/ { h = $2 } END { print w, h }')
  for _ in $(seq 40); do
    rect=$(e2e_frame_rect "$1")
    set -- "$1" "$2" $screen $rect
    local dx=$((2 * $5 + $7 - $3)) dy=$((2 * $6 + $8 - $4))
    [ ${dx#-} -le 2 ] && [ ${dy#-} -le 2 ] && return 0
    sleep 0.05
  done
  fail "$2 is not centred on the $screen screen, frame included: at $rect"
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

# Waits until the copy with process id $APP tells the state $1 on the session bus. A pick of a
# job that is already there leaves no file to wait for, and a click that comes while the
# chooser is still closing finds no job picked yet.
e2e_wait_state() {
  local told=""
  for _ in $(seq 200); do
    told=$(gdbus call --session --dest "org.tavrino.Tavrino.instance$APP" \
      --object-path /org/tavrino/Tavrino --method org.freedesktop.DBus.Properties.Get \
      org.tavrino.Tavrino.Session State 2>/dev/null) && [ "$told" = "(<'$1'>,)" ] && return 0
    sleep 0.05
  done
  fail "the window's state is ${told:-not told}, not $1"
}

# Sets FAST_CLOCK to the environment in which the program ($1) sees its clocks start at $2
# and run sixty times too fast: the wall clock for the stamps, the boot clock that sessions are
# measured on, and so the one-second timer too.
e2e_fast_clock() {
  FAST_CLOCK=(LD_PRELOAD="$(e2e_faketime_preload "$1")" FAKETIME="@$2 x60")
}

# Starts the program ($1) with its clocks from the stamp $2 on, sixty times too fast, and any
# further arguments, adding to $WORK/app.log; sets APP and MAIN.
e2e_launch_fast_at() {
  e2e_fast_clock "$1" "$2"
  env "${FAST_CLOCK[@]}" "$1" "${@:3}" >>"$WORK/app.log" 2>&1 &
  APP=$!
  e2e_find_main
}

# Clicks Stop Session with the program killed at its first flush of the log $1, and waits
# until it is gone.
e2e_stop_killed_at_flush() {
  strace -qq -f -p "$APP" -P "$1" -e trace=fsync -e inject=fsync:signal=KILL:when=1 \
    -o "$WORK/strace.log" &
  local tracer=$!
  sleep 1 # until the tracer is attached
  e2e_click_client 149 204
  wait "$APP" 2>/dev/null || true
  APP=""
  wait "$tracer" 2>/dev/null || true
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

# Sets MAIN to the main window, told from a box of the same caption by its width, and gives it
# the focus.
e2e_find_main() {
  e2e_window Tavrino >/dev/null
  MAIN=""
  for _ in $(seq 100); do
    for id in $(xdotool search --onlyvisible --name '^Tavrino$' 2>/dev/null); do
      [ "$(xdotool getwindowgeometry --shell "$id" | sed -n 's/^WIDTH=//p')" = 296 ] && MAIN=$id
    done
    [ -n "$MAIN" ] && break
    sleep 0.05
  done
  [ -n "$MAIN" ] || fail "no main window"
  xdotool windowfocus --sync "$MAIN"
}

# Prints the box of caption "Tavrino" over the main window, if one shows within $1 seconds
# (0: looks once).
e2e_box() {
  for _ in $(seq $(($1 * 20 + 1))); do
    for id in $(xdotool search --onlyvisible --name '^Tavrino$' 2>/dev/null); do
      [ "$id" != "$MAIN" ] && { echo "$id"; return 0; }
    done
    sleep 0.05
  done
  return 1
}
