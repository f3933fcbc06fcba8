#!/usr/bin/env bash
# bench/printblock.sh TAVRINO WMPING BENCH_LOGS: the real program in a virtual X server prints
# logs of 10^3, 10^4 and 10^5 lines and one with a line of 4 MiB of NUL bytes through a print
# server of its own, while a probe sends the main window a _NET_WM_PING every 50 ms, as a window
# manager does; Qt answers it on the GUI thread, so the longest wait for an answer is the
# longest the event loop was held. From the confirmed print dialog until the job reaches the
# print server. Needs root (the print server). Prints one line per log:
#   KIND LONGEST_MS PINGS
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/tests/gui/e2e-lib.sh"
. "$root/tests/print/privatecups.sh"
BIN=$1 WMPING=$2 LOGS=$3
[ "$(id -u)" -eq 0 ] || { echo "printblock.sh: needs root for the print server" >&2; exit 77; }
e2e_start_x
cd "$WORK"
trap 'status=$?; private_cups_stop; (exit $status); e2e_cleanup' EXIT
private_cups_start "$WORK" || fail "no private print server"

for kind in 1000 10000 100000 nul; do
  log="$WORK/print-$kind.job"
  if [ "$kind" = nul ]; then
    { printf '               WORK LOG FOR PROJECT DEFINED BY FILE\r\n%s\r\n\r\n' "$log"
      printf 'before'; head -c 4M /dev/zero; printf 'after\r\n'
      printf '                    Total job time:        1 hours,     7 minutes\r\n'; } >"$log"
  else
    "$LOGS" generate "$log" $(((kind - 3) / 6)) >/dev/null
  fi
  e2e_launch dbus-run-session -- "$BIN" "$log"
  done_before=$(private_cups_done | wc -l)
  e2e_menu_print
  dialog=$(e2e_window Print)
  xdotool windowfocus --sync "$dialog"
  xdotool key Return
  "$WMPING" "$MAIN" 600 >"$WORK/ping.out" &
  ping=$!
  # The drawing ends when the job reaches the print server.
  for _ in $(seq 30000); do
    private_cups_pending || [ "$(private_cups_done | wc -l)" -gt "$done_before" ] && break
    sleep 0.02
  done
  kill -TERM "$ping"
  wait "$ping" || true
  cancel -a 2>/dev/null || true # the PDF itself is not wanted
  e2e_close_confirmed
  rm -f "$log"
  longest=$(sed -nE 's/.*longest_ms=([0-9]+).*/\1/p' "$WORK/ping.out")
  pings=$(sed -nE 's/.*pings=([0-9]+).*/\1/p' "$WORK/ping.out")
  echo "$kind ${longest:-nan} ${pings:-0}"
done
