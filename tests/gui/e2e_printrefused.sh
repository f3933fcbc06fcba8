#!/usr/bin/env bash
# The real program in a real X server, printing to a print server of the test's own whose queue
# refuses jobs (cupsreject): the print is not taken for done, an error box says so, and nothing
# is printed; once the queue takes jobs again, the same run prints with no box.
#   e2e_printrefused.sh TAVRINO
. "$(dirname "$0")/e2e-lib.sh"
BIN=$1
. "$(dirname "$0")/e2e-print.sh"
e2e_print_start
command -v cupsreject >/dev/null || PATH=$PATH:/usr/sbin
log="$WORK/short.job"
printf '               WORK LOG FOR PROJECT DEFINED BY FILE\r\n%s\r\n\r\n' "$log" >"$log"

print_confirmed() {
  e2e_menu_print
  local dialog
  dialog=$(e2e_window Print)
  xdotool windowfocus --sync "$dialog"
  xdotool key Return
  e2e_gone Print
}

e2e_launch "$BIN" "$log"
cupsreject -r "Out of paper" "$CUPS_QUEUE"
print_confirmed
box=$(e2e_box 10) || fail "a refused print showed no error box"
sleep 1
private_cups_pending && fail "a job is queued: $(lpstat -o)"
[ -z "$(ls -A "$CUPS_PDF_DIR")" ] || fail "a PDF was written: $(ls "$CUPS_PDF_DIR")"
xdotool windowfocus --sync "$box"
xdotool key Return # OK
for _ in $(seq 100); do [ "$(e2e_box 0)" = "$box" ] || break; sleep 0.05; done
[ "$(e2e_box 0)" = "$box" ] && fail "the error box stayed up after OK"

cupsaccept "$CUPS_QUEUE"
print_confirmed
for _ in $(seq 200); do [ -n "$(ls -A "$CUPS_PDF_DIR")" ] && break; sleep 0.05; done
[ -n "$(ls -A "$CUPS_PDF_DIR")" ] || fail "the print after cupsaccept wrote no PDF"
e2e_box 1 >/dev/null && fail "a print that went out showed a box"
echo "PASS"
