#!/usr/bin/env bash
# The real program under a real window manager: the main window, the two printing notices and
# the About box are centred on the screen by their whole window, frame included, and the
# notices ask for a title bar with a close box only and no icon. With TAVRINO_SHOTS naming a
# folder, the screenshots of the two notices are left there to be looked at.
. "$(dirname "$0")/e2e-lib.sh"
BIN=$1
e2e_start_x
cd "$WORK"

# What a notice asks of the window manager: a dialog; the Motif hints' functions "move" and
# "close" (0x24) and decorations "border" and "title" (0xa), no menu, no minimise or maximise
# box, no resize handles; an icon with no pixel that shows.
expect_close_box_only() {
  local hints type icon
  hints=$(xprop -id "$1" _MOTIF_WM_HINTS | sed -n 's/.* = //p')
  [ "$hints" = "0x3, 0x24, 0xa, 0x0, 0x0" ] || fail "$2: Motif hints '$hints'"
  type=$(xprop -id "$1" _NET_WM_WINDOW_TYPE | sed -n 's/.* = //p')
  [ "$type" = "_NET_WM_WINDOW_TYPE_DIALOG" ] || fail "$2: window type '$type'"
  # Each picture of the icon: width, height, then width x height pixels as ARGB.
  icon=$(xprop -id "$1" -f _NET_WM_ICON 32c _NET_WM_ICON | sed -n 's/.* = //p' | tr -d ,)
  [ -n "$icon" ] || fail "$2 has no icon of its own, so the window manager draws one"
  awk -v what="$2" '{
    for (i = 1; i <= NF;) {
      w = $i; h = $(i + 1); i += 2
      if (w < 1 || h < 1) { print what ": a malformed icon"; exit 1 }
      for (n = 0; n < w * h; n++) {
        # The alpha is the top byte: a pixel with any shows.
        if ($i >= 16777216) { print what ": the icon shows pixel " n " of " w "x" h; exit 1 }
        i++
      }
    }
  }' <<<"$icon" || fail "$2: its icon shows"
}

# Closes the notice $1 with the window manager's close command, as Alt+F4 does.
close_notice() {
  xdotool windowfocus --sync "$1" 2>/dev/null || true
  xdotool key alt+F4
  e2e_gone "$2"
}

e2e_launch "$BIN"
e2e_expect_centred "$MAIN" "the main window"

xdotool mousemove --window "$MAIN" 240 8 click 1 # About
ABOUT=$(e2e_window 'About')
e2e_expect_centred "$ABOUT" "the About box"
xdotool windowfocus --sync "$ABOUT"
xdotool key Return
e2e_gone 'About'
xdotool windowfocus --sync "$MAIN"

e2e_menu_print
NOTICE=$(e2e_window 'Open Job First!')
e2e_expect_centred "$NOTICE" "'Open Job First!'"
expect_close_box_only "$NOTICE" "'Open Job First!'"
import -window root "$WORK/open-job-first.png"
close_notice "$NOTICE" 'Open Job First!'

xdotool windowfocus --sync "$MAIN"
e2e_pick_new 'Harbor Street.job'
e2e_click_client 149 124 # Start Session
e2e_menu_print
NOTICE=$(e2e_window "Can't Print During Session!")
e2e_expect_centred "$NOTICE" "'Can't Print During Session!'"
expect_close_box_only "$NOTICE" "'Can't Print During Session!'"
import -window root "$WORK/cant-print.png"
[ -n "${TAVRINO_SHOTS:-}" ] && cp "$WORK"/*.png "$TAVRINO_SHOTS"/
close_notice "$NOTICE" "Can't Print During Session!"

# Stopped, the job is closed, and the window closes without a question.
xdotool windowfocus --sync "$MAIN"
e2e_click_client 149 204 # Stop Session
for _ in $(seq 100); do grep -q 'Total job time' 'Harbor Street.job' && break; sleep 0.05; done
xdotool key alt+F4
wait "$APP"; status=$?; APP=""
[ $status -eq 0 ] || fail "the program exited with status $status"
echo "PASS"
