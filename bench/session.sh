#!/usr/bin/env bash
# bench/session.sh TAVRINO SECONDS [OPTIONS...]: the real program (given OPTIONS) under Xvfb
# with a window manager; picks a new job through the chooser, clicks Start, and over SECONDS
# seconds of the running session
# counts the CPU time of all its threads (from schedstat, in ns) and their context switches, and
# the main thread's. Then Stop, and checks that the log holds the session. Prints one line:
#   cpu_s=... switches=... main_switches=... threads=... ticks=...
set -euo pipefail
BIN=$1
SECONDS_RUN=${2:-60}
shift 2 || shift $#
. "$(dirname "$0")/../tests/gui/e2e-lib.sh"
e2e_start_x
cd "$WORK"
e2e_launch "$BIN" "$@"
e2e_pick_new bench.job
e2e_click_client 149 124 # Start
sleep 2                  # let the click and the first repaints settle

cpu_ns() { awk '{ sum += $1 } END { print sum }' /proc/"$APP"/task/*/schedstat; }
# "TID SWITCHES" for each thread: a thread that ends meanwhile must not take its count out of
# the sum, so the two readings are compared thread by thread.
thread_switches() {
  local task
  for task in /proc/"$APP"/task/*; do
    awk -v t="${task##*/}" '/^(voluntary|nonvoluntary)_ctxt_switches/ { s += $2 } END { print t, s }' \
      "$task/status" 2>/dev/null || true
  done
}
main_switches() {
  awk '/^(voluntary|nonvoluntary)_ctxt_switches/ { s += $2 } END { print s }' /proc/"$APP"/status
}
cpu0=$(cpu_ns); thread_switches >"$WORK/switches0"; msw0=$(main_switches)
sleep "$SECONDS_RUN"
cpu1=$(cpu_ns); thread_switches >"$WORK/switches1"; msw1=$(main_switches)
# The threads there at the end, from their count at the start (or from none, if newer); those
# that ended meanwhile are not in it.
switches=$(awk 'NR == FNR { before[$1] = $2; next } { s += $2 - before[$1] } END { print s + 0 }' \
  "$WORK/switches0" "$WORK/switches1")
threads=$(ls /proc/"$APP"/task | wc -l)

e2e_click_client 149 204 # Stop
for _ in $(seq 100); do grep -q 'Total job time' "$WORK/bench.job" && break; sleep 0.05; done
# A session of a minute or more is recorded: the proof that it was running all along.
if [ "$SECONDS_RUN" -ge 60 ]; then
  grep -q 'Total job time: .* 1 minutes' "$WORK/bench.job" ||
    fail "the session was not recorded: $(tail -3 "$WORK/bench.job" | cat -A)"
fi
xdotool windowfocus --sync "$MAIN"
xdotool key alt+F4 # no job is open after the stop, so the window closes without a question
wait "$APP" || fail "the program exited with status $?"
APP=""
awk -v c="$((cpu1 - cpu0))" -v s="$switches" -v m="$((msw1 - msw0))" -v t="$threads" \
  -v n="$SECONDS_RUN" 'BEGIN { printf "cpu_s=%.4f switches=%d main_switches=%d threads=%d ticks=%d\n", c / 1e9, s, m, t, n }'
