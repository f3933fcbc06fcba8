#!/usr/bin/env bash
# The window manager's start as the tests wait for it. Openbox is stopped the moment it names
# itself on the root window; the wait for it begins, and a window is shown, while it is stopped.
# Openbox then reads their requests while still starting up and leaves them unhandled until
# something wakes it. The wait must still end, with both windows framed.
. "$(dirname "$0")/e2e-lib.sh"
e2e_start_server

managed() { xprop -id "$1" WM_STATE 2>/dev/null | grep -q 'window state: Normal'; }

openbox </dev/null >"$WORK/openbox.log" 2>&1 &
WMPID=$!
until xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; do sleep 0.005; done
kill -STOP "$WMPID"
e2e_wait_for_wm &
WAITER=$!
xmessage -name early -title early early >/dev/null 2>&1 &
EARLY=$!
early=""
for _ in $(seq 100); do
  early=$(xdotool search --name '^early$' 2>/dev/null | head -1) || true
  [ -n "$early" ] && break
  sleep 0.05
done
[ -n "$early" ] || fail "xmessage made no window"
sleep 0.3 # for the windows' requests to reach the stopped window manager
kill -CONT "$WMPID"
wait "$WAITER" || fail "the wait for the window manager failed"
managed "$early" || fail "the window shown while openbox was starting up has no frame"
kill "$EARLY"
wait "$EARLY" 2>/dev/null || true
echo "PASS"
