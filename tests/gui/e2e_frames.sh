#!/usr/bin/env bash
# The real program under a real window manager (openbox, or the one named by $2): every window
# stands where it belongs by its whole window, frame included (the main window, the About box,
# the notices and the boxes centred on the screen, the Instructions window's outer corner at
# 351, 102, the chooser centred across the free area with its top at a third of the height it
# leaves free); each fixed-size window asks for a title bar with a close box only (the main
# window also for minimising) and keeps its size and its normal state when the manager is
# asked to resize or maximise it, and a box never goes down alone. With TAVRINO_SHOTS naming
# a folder, screenshots of the windows are left there to be looked at.
. "$(dirname "$0")/e2e-lib.sh"
BIN=$1
MANAGER=${2:-openbox}
command -v wmctrl >/dev/null || { echo "SKIP: wmctrl is not installed"; exit 77; }
e2e_start_x "$MANAGER"
cd "$WORK"
# No print server: a print with a job picked shows the error box.
export CUPS_SERVER=/nonexistent/tavrino-no-print-server.sock
unset PRINTER LPDEST

hints_of() { xprop -id "$1" _MOTIF_WM_HINTS | sed -n 's/.* = //p'; }
type_of() { xprop -id "$1" _NET_WM_WINDOW_TYPE | sed -n 's/.* = //p'; }
state_of() { xprop -id "$1" WM_STATE 2>/dev/null | sed -n 's/.*window state: //p'; }
size_of() { xwininfo -id "$1" | awk '/^ *Width:/ { w = $2 } /^ *Height:/ { h = $2 } END { print w "x" h }'; }

# What a box asks of the window manager: a dialog; the Motif hints' functions "move" and
# "close" (0x24) and decorations "border" and "title" (0xa), no menu, no minimise or maximise
# box, no resize handles; an icon with no pixel that shows.
expect_close_box_only() {
  local hints type icon
  hints=$(hints_of "$1")
  [ "$hints" = "0x3, 0x24, 0xa, 0x0, 0x0" ] || fail "$2: Motif hints '$hints'"
  type=$(type_of "$1")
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

# Waits until the window $1 ($3 names it) has the size $2 again and is not maximised.
expect_size_kept() {
  local size="" net
  for _ in $(seq 60); do
    size=$(size_of "$1")
    net=$(xprop -id "$1" _NET_WM_STATE 2>/dev/null)
    [ "$size" = "$2" ] && [[ $net != *MAXIMIZED* && $net != *FULLSCREEN* ]] && return 0
    sleep 0.05
  done
  fail "$3 is $size ($net), not $2 as it was made"
}

# The manager asked to resize the window $1 ($3 names it, $2 is its size), to maximise it and
# to make it full screen:
# it keeps its size, its normal state and, for $4 = centred, its place.
expect_fixed() {
  xdotool windowsize "$1" 500 500
  sleep 0.3
  expect_size_kept "$1" "$2" "$3, resized to 500 x 500,"
  wmctrl -i -r "$1" -b add,maximized_vert,maximized_horz
  sleep 0.3
  expect_size_kept "$1" "$2" "$3, maximised,"
  wmctrl -i -r "$1" -b add,fullscreen
  sleep 0.3
  expect_size_kept "$1" "$2" "$3, made full screen,"
  [ "${4:-}" != centred ] || e2e_expect_centred "$1" "$3 back from a resize and a maximise"
}

# The box $1 ($2 names it), minimised by the manager: it stays up, or it goes down with the
# main window and comes back with it.
expect_not_minimised_alone() {
  xdotool windowminimize "$1"
  sleep 0.5
  local box main
  for _ in $(seq 40); do
    box=$(state_of "$1") main=$(state_of "$MAIN")
    [ "$box" = Normal ] && [ "$main" = Normal ] && return 0
    if [ "$box" = Iconic ] && [ "$main" = Iconic ]; then
      wmctrl -i -a "$MAIN"
      for _ in $(seq 40); do
        if [ "$(state_of "$1")" = Normal ] && [ "$(state_of "$MAIN")" = Normal ]; then
          # Closed at once after coming back, the box leaves the main window deaf to its next
          # click under openbox (Qt's doing, with or without these hints): let it settle.
          sleep 0.5
          return 0
        fi
        sleep 0.05
      done
      fail "$2 went down with the main window and did not come back with it"
    fi
    sleep 0.05
  done
  fail "$2 minimised: it is $box, the main window $main"
}

shot() { [ -z "${TAVRINO_SHOTS:-}" ] || import -window root "$TAVRINO_SHOTS/$MANAGER-$1.png"; }

# A window of caption "Tavrino" that is not the main window, within five seconds.
other_tavrino() {
  for _ in $(seq 100); do
    for id in $(xdotool search --onlyvisible --name '^Tavrino$' 2>/dev/null); do
      [ "$id" != "$MAIN" ] && { echo "$id"; return 0; }
    done
    sleep 0.05
  done
  fail "no box of caption 'Tavrino'"
}

close_by_manager() {
  xdotool windowfocus --sync "$1" 2>/dev/null || true
  xdotool key alt+F4
  e2e_gone "$2"
}

e2e_launch "$BIN"
e2e_expect_centred "$MAIN" "the main window"
hints=$(hints_of "$MAIN")
# Functions "move", "minimise" and "close" (0x2c); decorations "border", "title", "menu" and
# "minimise" (0x3a).
[ "$hints" = "0x3, 0x2c, 0x3a, 0x0, 0x0" ] || fail "the main window's Motif hints '$hints'"
shot main
expect_fixed "$MAIN" 296x271 "the main window" centred

xdotool windowfocus --sync "$MAIN"
xdotool mousemove --window "$MAIN" 240 8 click 1 # About
ABOUT=$(e2e_window 'About')
e2e_expect_centred "$ABOUT" "the About box"
expect_close_box_only "$ABOUT" "the About box"
shot about
expect_fixed "$ABOUT" 310x203 "the About box" centred
expect_not_minimised_alone "$ABOUT" "the About box"
xdotool windowfocus --sync "$ABOUT"
xdotool key Return
e2e_gone 'About'

xdotool windowfocus --sync "$MAIN"
xdotool mousemove --window "$MAIN" 100 8 click 1 # Instructions
INSTRUCTIONS=$(e2e_window 'Program Instructions')
rect=$(e2e_frame_rect "$INSTRUCTIONS")
[ "${rect% * *}" = "351 102" ] || fail "the Instructions window's outer corner is not at 351 102: $rect"
expect_close_box_only "$INSTRUCTIONS" "the Instructions window"
shot instructions
xdotool windowfocus --sync "$INSTRUCTIONS"
xdotool key Return
e2e_gone 'Program Instructions'

xdotool windowfocus --sync "$MAIN"
e2e_menu_print
NOTICE=$(e2e_window 'Open Job First!')
e2e_expect_centred "$NOTICE" "'Open Job First!'"
expect_close_box_only "$NOTICE" "'Open Job First!'"
shot open-job-first
expect_fixed "$NOTICE" 195x41 "'Open Job First!'"
close_by_manager "$NOTICE" 'Open Job First!'

# The chooser: centred across the area the panels leave free, its top at a third of the height
# it leaves free.
xdotool windowfocus --sync "$MAIN"
e2e_menu_pick
CHOOSER=$(e2e_window 'Open a Job File')
read -r fx fy fw fh <<<"$(e2e_frame_rect "$CHOOSER")"
read -r ax ay aw ah <<<"$(xprop -root _NET_WORKAREA | sed -n 's/.* = //p' | tr -d , | cut -d' ' -f1-4)"
dx=$((fx - (ax + (aw - fw) / 2))) dy=$((fy - (ay + (ah - fh) / 3)))
[ ${dx#-} -le 2 ] && [ ${dy#-} -le 2 ] ||
  fail "the chooser's frame is at $fx $fy ($fw x $fh) in the free area $ax $ay $aw x $ah"
shot chooser
e2e_type_into "$CHOOSER" 'Harbor Street.job'
e2e_gone 'Open a Job File'
for _ in $(seq 100); do [ -s 'Harbor Street.job' ] && break; sleep 0.05; done

# With no printer, the error box.
xdotool windowfocus --sync "$MAIN"
e2e_menu_print
ERROR=$(other_tavrino)
e2e_expect_centred "$ERROR" "the error box"
expect_close_box_only "$ERROR" "the error box"
shot error-box
xdotool windowfocus --sync "$ERROR"
xdotool key Return
for _ in $(seq 100); do [ "$(xdotool search --onlyvisible --name '^Tavrino$' | wc -l)" -eq 1 ] && break; sleep 0.05; done

xdotool windowfocus --sync "$MAIN"
e2e_click_client 149 124 # Start Session
e2e_menu_print
NOTICE=$(e2e_window "Can't Print During Session!")
e2e_expect_centred "$NOTICE" "'Can't Print During Session!'"
expect_close_box_only "$NOTICE" "'Can't Print During Session!'"
shot cant-print
close_by_manager "$NOTICE" "Can't Print During Session!"

# The close question, answered Cancel with Escape: the session goes on.
xdotool windowfocus --sync "$MAIN"
xdotool key alt+F4
CONFIRM=$(e2e_window Confirm)
e2e_expect_centred "$CONFIRM" "the close question"
expect_close_box_only "$CONFIRM" "the close question"
shot confirm
xdotool windowfocus --sync "$CONFIRM"
xdotool key Escape
e2e_gone Confirm

# Stopped, the job is closed, and the window closes without a question.
xdotool windowfocus --sync "$MAIN"
e2e_click_client 149 204 # Stop Session
for _ in $(seq 100); do grep -q 'Total job time' 'Harbor Street.job' && break; sleep 0.05; done
xdotool key alt+F4
wait "$APP"; status=$?; APP=""
[ $status -eq 0 ] || fail "the program exited with status $status"
echo "PASS under $MANAGER"
