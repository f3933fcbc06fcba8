#!/usr/bin/env bash
# The real program in a real X server, printing a long log to a print server of the test's own:
# SIGTERM, then in a second run SIGHUP, while the progress box shows ends the program at once,
# with status 0, and withdraws the print as Cancel does: no job reaches the queue and no PDF is
# written. The log is left as it was.
#   e2e_printsignal.sh TAVRINO
. "$(dirname "$0")/e2e-lib.sh"
BIN=$1
. "$(dirname "$0")/e2e-print.sh"
e2e_print_start

# A log that takes many seconds to draw, so that the print is far from its end at the signal.
e2e_long_log
log=$LOG

for signal in TERM HUP; do
  e2e_launch "$BIN" "$log"
  e2e_menu_print
  dialog=$(e2e_window Print)
  xdotool windowfocus --sync "$dialog"
  xdotool key Return
  box=""
  for _ in $(seq 200); do
    box=$(xdotool search --onlyvisible --name '^Tavrino$' 2>/dev/null | grep -vx "$MAIN" | head -1) || true
    [ -n "$box" ] && break
    sleep 0.05
  done
  [ -n "$box" ] || fail "no progress box during a long print"

  sent=$(date +%s%N)
  kill -"$signal" "$APP"
  status=0
  wait "$APP" || status=$?
  ended=$(date +%s%N)
  APP=""
  took_ms=$(((ended - sent) / 1000000))
  echo "SIG$signal during the print: ended after $took_ms ms with status $status"
  [ "$status" -eq 0 ] || fail "SIG$signal ended the program with status $status: $(cat "$WORK/app.log")"
  # A generous bound that a print drawn to its end cannot meet; not a measure of speed.
  [ "$took_ms" -lt 3000 ] || fail "SIG$signal ended the program only after $took_ms ms"

  sleep 1 # a job handed over at the end would be queued by now
  private_cups_pending && fail "SIG$signal: a job is queued: $(lpstat -o)"
  [ -z "$(private_cups_done)" ] || fail "SIG$signal: a job was printed: $(private_cups_done)"
  [ -z "$(ls -A "$CUPS_PDF_DIR")" ] || fail "SIG$signal: a PDF was written: $(ls "$CUPS_PDF_DIR")"
  cmp -s "$log" "$WORK/long.before" || fail "printing changed the log"
done
echo "PASS"
