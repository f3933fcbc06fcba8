#!/usr/bin/env bash
# bench/remote.sh TAVRINO TAVRINO_CLI [SECONDS]: the window seen and steered from outside it.
# Under Xvfb with a window manager and a session bus of its own, with one window running a
# session: how long `tavrino-cli status` takes (median of 51 runs, and its slowest), and what
# `tavrino-cli status --follow` costs over SECONDS (default 30) while the session runs and
# while it is paused: its CPU time and its context switches. Prints one line:
#   status_ms=... status_max_ms=... follow_running_switches=... follow_running_cpu_ms=...
#   follow_paused_switches=... follow_paused_cpu_ms=... lines=...
set -euo pipefail
BIN=$1
CLI=$2
SECONDS_RUN=${3:-30}
. "$(dirname "$0")/../tests/gui/e2e-lib.sh"
e2e_start_x
end_run() {
  local status=$?
  [ -n "${FOLLOW:-}" ] && kill "$FOLLOW" 2>/dev/null
  (exit $status)
  e2e_cleanup
}
trap end_run EXIT
cd "$WORK"
e2e_launch "$BIN" bench.job
for _ in $(seq 200); do "$CLI" status | grep -q picked && break; sleep 0.05; done
"$CLI" start

ms_now() { date +%s%N; }
times=()
for _ in $(seq 51); do
  t0=$(ms_now)
  "$CLI" status >/dev/null
  t1=$(ms_now)
  times+=("$(((t1 - t0) / 1000))") # µs
done
status_us=$(printf '%s\n' "${times[@]}" | sort -n | sed -n 26p)
status_max_us=$(printf '%s\n' "${times[@]}" | sort -n | tail -1)

"$CLI" status --follow >"$WORK/follow" &
FOLLOW=$!
sleep 1
cost() { # CPU ns and context switches of the follower
  awk '{ print $1 }' /proc/$FOLLOW/schedstat
  awk '/^(voluntary|nonvoluntary)_ctxt_switches/ { s += $2 } END { print s }' /proc/$FOLLOW/status
}
measure_for() {
  local before after
  before=($(cost)); sleep "$SECONDS_RUN"; after=($(cost))
  echo "$(((after[1] - before[1]))) $(awk -v a="${after[0]}" -v b="${before[0]}" 'BEGIN { printf "%.3f", (a - b) / 1e6 }')"
}
running=($(measure_for))
"$CLI" pause
sleep 1
paused=($(measure_for))
kill $FOLLOW; wait $FOLLOW 2>/dev/null || true; FOLLOW=""
lines=$(wc -l <"$WORK/follow")
"$CLI" stop
xdotool windowfocus --sync "$MAIN"; xdotool key alt+F4
wait "$APP" || fail "the program exited with status $?"
APP=""
awk -v s="$status_us" -v m="$status_max_us" 'BEGIN { printf "status_ms=%.2f status_max_ms=%.2f ", s / 1000, m / 1000 }'
echo "follow_running_switches=${running[0]} follow_running_cpu_ms=${running[1]}" \
  "follow_paused_switches=${paused[0]} follow_paused_cpu_ms=${paused[1]} lines=$lines seconds=$SECONDS_RUN"
