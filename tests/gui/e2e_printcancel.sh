#!/usr/bin/env bash
# The real program in a real X server, printing to a print server of the test's own: a long log
# shows the progress box, centred; the main window answers the window manager all through the
# drawing and takes no clicks meanwhile; Cancel closes the box and nothing reaches the printer,
# no job and no PDF. The job is still picked afterwards.
#   e2e_printcancel.sh TAVRINO WMPING
. "$(dirname "$0")/e2e-lib.sh"
BIN=$1 WMPING=$2
. "$(dirname "$0")/e2e-print.sh"
e2e_print_start

# A log long enough to print for several seconds.
e2e_long_log
log=$LOG

e2e_launch dbus-run-session -- "$BIN" "$log"
e2e_menu_print
dialog=$(e2e_window Print)
xdotool windowfocus --sync "$dialog"
xdotool key Return

# The progress box: the program's other window named "Tavrino".
box=""
for _ in $(seq 200); do
  box=$(xdotool search --onlyvisible --name '^Tavrino$' 2>/dev/null | grep -vx "$MAIN" | head -1) || true
  [ -n "$box" ] && break
  sleep 0.05
done
[ -n "$box" ] || fail "no progress box during a long print"
# A click on the main window's menu while the print runs opens nothing.
e2e_menu_pick
# The main window answers the window manager all through: a generous bound, never a figure.
probe=$("$WMPING" "$MAIN" 1.5)
echo "during the print: $probe"
answered=$(sed -nE 's/.*answered=([0-9]+).*/\1/p' <<<"$probe")
longest=$(sed -nE 's/.*longest_ms=([0-9]+).*/\1/p' <<<"$probe")
[ "${answered:-0}" -ge 3 ] || fail "the main window answered too few pings while printing: $probe"
[ "${longest:-99999}" -lt 1000 ] || fail "the main window did not answer for ${longest} ms while printing"
e2e_expect_centred "$box" "the progress box"
xdotool search --onlyvisible --name '^Tavrino$' | grep -qx "$box" ||
  fail "the print ended before it could be cancelled; make the log longer"

# Cancel, at its place in the box.
xdotool mousemove --window "$box" 132 72 click 1
for _ in $(seq 200); do
  xdotool search --onlyvisible --name '^Tavrino$' | grep -qx "$box" || break
  sleep 0.05
done
xdotool search --onlyvisible --name '^Tavrino$' | grep -qx "$box" && fail "Cancel left the box up"

# Nothing reached the printer: no job pending or done, no PDF.
sleep 1
private_cups_pending && fail "a job is queued: $(lpstat -o)"
[ -z "$(private_cups_done)" ] || fail "a job was printed: $(private_cups_done)"
[ -z "$(ls -A "$CUPS_PDF_DIR")" ] || fail "a PDF was written: $(ls "$CUPS_PDF_DIR")"
cmp -s "$log" "$WORK/long.before" || fail "printing changed the log"
probe=$("$WMPING" "$MAIN" 0.3)
grep -q 'answered=[1-9]' <<<"$probe" || fail "the main window does not answer after the cancel: $probe"

# The job is still picked: "Print Job Log" offers the print dialog again.
e2e_menu_print
dialog=$(e2e_window Print)
xdotool windowfocus --sync "$dialog"
xdotool key Escape
e2e_gone Print
xdotool search --onlyvisible --name '^Open a Job File$' >/dev/null 2>&1 &&
  fail "a click on the menu during the print opened the chooser"
e2e_close_confirmed
echo "PASS"
