#!/usr/bin/env bash
# The tray item in real panels on an X server of the test's own. In xfce4-panel (a
# StatusNotifierItem host), asked for with --tray: the item shows the icon, its tooltip tells
# the job and its time, and its menu, enabled as the buttons are, starts, pauses and restarts
# the session and shows the minimised window. In trayer (the X tray alone), asked for by the
# settings file: the icon shows embedded and its menu starts and pauses the session. Without
# either, no item. Screenshots of both panels are copied to $SHOTS when it names a folder.
. "$(dirname "$0")/../gui/e2e-lib.sh"
BIN=$1
CLI=$2
for tool in xfce4-panel trayer gdbus; do
  command -v $tool >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done
WORK=$(mktemp -d)
# The bar or panel goes too; the cleanup reads the test's own exit status.
end_test() {
  local status=$?
  [ -n "${PANEL:-}" ] && kill "$PANEL" 2>/dev/null
  (exit $status)
  e2e_cleanup
}
trap end_test EXIT
# The panel's settings daemon comes with the bus: its home first.
export HOME="$WORK/home" XDG_CONFIG_HOME="$WORK/home/.config" XDG_STATE_HOME="$WORK/state"
export XDG_RUNTIME_DIR="$WORK/runtime"
mkdir -p "$XDG_CONFIG_HOME"; mkdir -m 700 "$XDG_RUNTIME_DIR"
e2e_start_server
e2e_start_wm openbox # to minimise the window, and show it again from the menu
unset QT_QPA_PLATFORM
cd "$WORK"

has_owner() {
  gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
    --method org.freedesktop.DBus.NameHasOwner "$1" 2>/dev/null | grep -q true
}
watcher_items() {
  gdbus call --session --dest org.kde.StatusNotifierWatcher --object-path /StatusNotifierWatcher \
    --method org.freedesktop.DBus.Properties.Get org.kde.StatusNotifierWatcher \
    RegisteredStatusNotifierItems 2>/dev/null
}
# Pure cyan pixels, the icon's colour, in the area $1 (WxH+X+Y) of the screen.
cyan_in() {
  import -window root "$WORK/screen.png"
  convert "$WORK/screen.png" -crop "$1" +repage txt:- | grep -c '#00FFFF' || true
}
state() { "$CLI" status --format json | sed -nE 's/.*"state": "([a-z]+)".*/\1/p'; }
expect_state() {
  for _ in $(seq 100); do [ "$(state)" = "$1" ] && return 0; sleep 0.05; done
  fail "the session is $(state), not $1"
}

# --- xfce4-panel: a StatusNotifierItem host, found through its watcher ---
xfce4-panel --disable-wm-check >"$WORK/panel.log" 2>&1 &
PANEL=$!
for _ in $(seq 300); do has_owner org.kde.StatusNotifierWatcher && break; sleep 0.05; done
has_owner org.kde.StatusNotifierWatcher || fail "xfce4-panel offers no watcher: $(cat "$WORK/panel.log")"
sleep 1 # the panel draws itself
top="1024x32+0+0"
before=$(cyan_in "$top")

# Without --tray, nothing.
"$BIN" plain.job >"$WORK/plain.log" 2>&1 &
APP=$!
e2e_window Tavrino >/dev/null
sleep 1
[ -z "$(watcher_items | grep -o ':[0-9.]*/StatusNotifierItem')" ] ||
  fail "an item without --tray: $(watcher_items)"
kill $APP; wait $APP 2>/dev/null || true

"$BIN" --tray tray.job >"$WORK/app.log" 2>&1 &
APP=$!
MAIN=$(e2e_window Tavrino)
item=""
for _ in $(seq 200); do
  item=$(watcher_items | grep -o ':[0-9.]*/StatusNotifierItem' | head -1) && [ -n "$item" ] && break
  sleep 0.05
done
[ -n "$item" ] || fail "no item reached the watcher: $(watcher_items)"
owner=${item%%/*}
sleep 1
import -window root "$WORK/xfce4-panel.png"
after=$(cyan_in "$top")
[ "$after" -gt $((before + 40)) ] || fail "the panel shows no icon: $before cyan pixels before, $after after"

prop() {
  gdbus call --session --dest "$owner" --object-path /StatusNotifierItem \
    --method org.freedesktop.DBus.Properties.Get org.kde.StatusNotifierItem "$1"
}
prop ToolTip | grep -qF "$WORK/tray.job" || fail "the tooltip names no job: $(prop ToolTip)"
layout() {
  gdbus call --session --dest "$owner" --object-path /MenuBar \
    --method com.canonical.dbusmenu.GetLayout -- 0 -1 '[]'
}
# The menu's items, "label enabled" a line, in menu order.
items() {
  local entry label enabled
  layout | grep -oE "\([0-9]+, \{[^}]*\}" | while read -r entry; do
    label=$(sed -nE "s/.*'label': <'([^']*)'.*/\1/p" <<<"$entry")
    enabled=$(sed -nE "s/.*'enabled': <(true|false)>.*/\1/p" <<<"$entry")
    [ -n "$label" ] && echo "$label ${enabled:-true}"
  done
}
# The id of the item labelled $1.
item_id() {
  layout | grep -oE "\([0-9]+, \{[^}]*'label': <'$1'>[^}]*\}" | sed -E 's/^\(([0-9]+),.*/\1/'
}
press() {
  local id
  id=$(item_id "$1")
  [ -n "$id" ] || fail "no item '$1' in the menu: $(items)"
  gdbus call --session --dest "$owner" --object-path /MenuBar \
    --method com.canonical.dbusmenu.Event -- "$id" clicked '<"">' 0 >/dev/null
}
expect_items() {
  local now=""
  for _ in $(seq 100); do
    now=$(items | tr '\n' '|')
    [ "$now" = "$1" ] && return 0
    sleep 0.05
  done
  fail "the menu is $now, not $1"
}
expect_state picked
expect_items "Start Session true|Pause false|Stop Session false|Show Window true|"
press "Start Session"
expect_state running
expect_items "Start Session false|Pause true|Stop Session true|Show Window true|"
for _ in $(seq 100); do prop ToolTip | grep -q 'Running session: 0 hrs 00 mins' && break; sleep 0.05; done
prop ToolTip | grep -q 'Running session: 0 hrs 00 mins' || fail "tooltip: $(prop ToolTip)"
press "Pause"
expect_state paused
expect_items "Start Session false|Restart true|Stop Session true|Show Window true|"
# The window's own button shows the same.
import -window "$MAIN" "$WORK/window.png"
press "Restart"
expect_state running
# Show Window brings a minimised window back.
xdotool windowminimize --sync "$MAIN"
press "Show Window"
for _ in $(seq 100); do
  xwininfo -id "$MAIN" | grep -q 'Map State: IsViewable' && break
  sleep 0.05
done
xwininfo -id "$MAIN" | grep -q 'Map State: IsViewable' || fail "Show Window left the window minimised"
kill $APP; wait $APP 2>/dev/null || true; APP=""
kill $PANEL; wait $PANEL 2>/dev/null || true; PANEL=""
for _ in $(seq 100); do has_owner org.kde.StatusNotifierWatcher || break; sleep 0.05; done
rm -rf "$XDG_STATE_HOME" # the killed session's record would come back

# --- trayer: the X tray alone ---
trayer --edge top --align right --widthtype request --height 32 --transparent false \
  --tint 0x808080 >"$WORK/trayer.log" 2>&1 &
PANEL=$!
for _ in $(seq 200); do
  xprop -root _NET_SUPPORTING_WM_CHECK >/dev/null 2>&1
  xdotool search --class trayer >/dev/null 2>&1 && break
  sleep 0.05
done
sleep 1
# Asked for by the settings file this time.
mkdir -p "$XDG_CONFIG_HOME/tavrino"
echo "tray = yes" >"$XDG_CONFIG_HOME/tavrino/tavrino.conf"
"$BIN" xtray.job >"$WORK/app2.log" 2>&1 &
APP=$!
MAIN=$(e2e_window Tavrino)
expect_state picked
# The icon is embedded as a window of the program's own inside trayer's: the deepest window of
# an icon's size in trayer's tree.
icon=""
for _ in $(seq 200); do
  for id in $(xdotool search --class trayer 2>/dev/null); do
    found=$(xwininfo -tree -id "$id" 2>/dev/null |
      sed -nE 's/^ +(0x[0-9a-f]+) .* ([0-9]+)x([0-9]+)\+-?[0-9]+\+-?[0-9]+ +\+(-?[0-9]+)\+(-?[0-9]+)$/\2 \3 \4 \5/p' |
      awk '$1 >= 16 && $1 <= 64 && $2 >= 16 && $2 <= 64 { g = $1 "x" $2 "+" $3 "+" $4 " " ($3 + $1 / 2) " " ($4 + $2 / 2) } END { print g }')
    [ -n "$found" ] && icon=$found
  done
  [ -n "$icon" ] && break
  sleep 0.05
done
[ -n "$icon" ] || fail "trayer embeds no icon: $(for id in $(xdotool search --class trayer); do xwininfo -tree -id $id; done)"
sleep 0.5
import -window root "$WORK/trayer.png"
set -- $icon
[ "$(cyan_in "$1")" -gt 40 ] || fail "the embedded icon at $1 does not show the program's icon"
# Its menu, opened with the right button; the keyboard goes to the first item that is enabled.
open_menu() {
  xdotool mousemove "$2" "$3" click 3
  sleep 0.7
}
open_menu "$@"
xdotool key Down Return
expect_state running
open_menu "$@"
xdotool key Down Return # Start is disabled now: the first enabled item is Pause
expect_state paused
kill $APP; wait $APP 2>/dev/null || true; APP=""
if [ -n "${SHOTS:-}" ]; then
  mkdir -p "$SHOTS"; cp "$WORK"/xfce4-panel.png "$WORK"/trayer.png "$SHOTS"/
fi
echo "PASS: the item in xfce4-panel and in trayer; their menus start and pause the session"
