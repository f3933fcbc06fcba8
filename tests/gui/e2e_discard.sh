#!/usr/bin/env bash
# The real program in a real X server, twice through the same session on a clock that stands
# still between the steps: Start, Pause, Restart (and Pause again), then once Stop Session and
# once the close box answered OK. The session closed away is listed by tavrino-cli discarded, and added back
# with add --discarded it leaves the log byte for byte as the stop left the other one.
. "$(dirname "$0")/e2e-lib.sh"
BIN=$1
CLI=$2
e2e_start_x
cd "$WORK"

clock="$WORK/clock"
preload=$(e2e_faketime_preload "$BIN")
# Every clock stands at the time the file holds, the one sessions are measured on included.
at() { echo "$1" >"$clock"; }
faked=(env LD_PRELOAD="$preload" FAKETIME_TIMESTAMP_FILE="$clock" FAKETIME_NO_CACHE=1)
# Under the sanitizers, the leak check's stop of every thread at exit can deadlock with Qt's
# D-Bus thread while the clocks stand still; the other X11 tests check the program's leaks.
ldd "$BIN" | grep -q libasan && faked+=(ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0")
cli_preload=$(e2e_faketime_preload "$CLI")
cli() { env LD_PRELOAD="$cli_preload" FAKETIME_TIMESTAMP_FILE="$clock" FAKETIME_NO_CACHE=1 \
  "$CLI" "$@"; }

start() { e2e_click_client 149 124; }
pause() { e2e_click_client 149 164; }
stop() { e2e_click_client 149 204; }

# A log with one session, so that the new block's total carries it.
make_log() {
  printf '%15sWORK LOG FOR PROJECT DEFINED BY FILE\r\n/jobs/harbor.job\r\n\r\n' '' >"$1"
  printf '\r\nStart Time: March 1, 2024 -- 09:00:00 AM\r\nStop Time:  March 1, 2024 -- 10:00:00 AM\r\n' >>"$1"
  printf '%20sTime paused: 00:00:00\r\n%20sTime this session:     1 hours,    00 minutes\r\n' '' '' >>"$1"
  printf '%20sTotal job time:        1 hours,     0 minutes\r\n' '' >>"$1"
}

# One session on the log $1, up to the moment it ends.
time_session() {
  at '2024-03-04 09:00:00'
  e2e_launch "${faked[@]}" "$BIN" "$1"
  start
  for _ in $(seq 100); do ls "$XDG_STATE_HOME"/tavrino/*.record >/dev/null 2>&1 && break; sleep 0.05; done
  ls "$XDG_STATE_HOME"/tavrino/*.record >/dev/null 2>&1 || fail "Start wrote no session record"
  at '2024-03-04 09:40:05'; pause; sleep 0.5
  at '2024-03-04 09:52:17'; pause; sleep 0.5
  at '2024-03-04 10:31:42'
}

# Once with the session running when it ends, once paused since 10:31:42.
for ending in running paused; do
  rm -f stopped.job closed.job stopped.job~ closed.job~
  make_log stopped.job
  cp stopped.job closed.job
  before=$(cat -A closed.job)
  last='2024-03-04 10:31:42'
  [ $ending = paused ] && last='2024-03-04 10:47:00'
  end_session() {
    if [ $ending = paused ]; then pause; sleep 0.5; at "$last"; fi
  }

  time_session stopped.job
  end_session
  stop
  for _ in $(seq 100); do [ "$(grep -c 'Total job time' stopped.job)" -eq 2 ] && break; sleep 0.05; done
  [ "$(grep -c 'Total job time' stopped.job)" -eq 2 ] || fail "the stop wrote no block: $(cat -A stopped.job)"
  xdotool windowfocus --sync "$MAIN"; xdotool key alt+F4
  wait "$APP"; APP=""

  time_session closed.job
  end_session
  e2e_close_confirmed
  [ "$(cat -A closed.job)" = "$before" ] || fail "closing without saving changed the log: $(cat -A closed.job)"

  at '2024-03-04 10:50:00'
  listed=$(cli discarded)
  [ -n "$listed" ] && [ "$(printf "%s\n" "$listed" | wc -l)" -eq 1 ] || fail "discarded lists: $listed"
  read -r id job started worked discarded_at <<<"$(echo "$listed" | awk '{ print $1, $2, $3 "T" $4, $5, $6 "T" $7 }')"
  [ "$job" = "$WORK/closed.job" ] || fail "the discarded session's job: $listed"
  [ "$started" = 2024-03-04T09:00:00 ] && [ "$worked" = 1:19:30 ] &&
    [ "$discarded_at" = "${last/ /T}" ] || fail "the discarded session ($ending): $listed"

  cli add --discarded "$id" >"$WORK/add.out" 2>&1 || fail "add --discarded failed: $(cat "$WORK/add.out")"
  cmp stopped.job closed.job ||
    fail "the block added back differs from the stop's ($ending): $(diff <(cat -A stopped.job) <(cat -A closed.job))"
  # Recorded once: it is no longer listed, and the same ID adds nothing more.
  [ -z "$(cli discarded)" ] || fail "still listed after add: $(cli discarded)"
  if cli add --discarded "$id" >/dev/null 2>&1; then fail "the same discarded session was added twice"; fi
  cmp stopped.job closed.job || fail "a second add changed the log"
  echo "$ending: $(sed -n 11,15p closed.job | tr -d '\r' | tr -s ' ' | paste -sd'|')"
done
echo "PASS: a session closed away, running and paused, added back as its stop would have written it"
