#!/usr/bin/env bash
# The real program with its state folder on a small disk that fills during a session, all its
# clocks sixty times too fast (a second is a minute): the minute's record can no longer be
# written, and the box says so once; then Stop writes its block to the log and the program is
# killed at the log's flush. After the restart the session is in the log once: no older record
# brings it back to be stopped a second time.
# Needs root, for a tmpfs of its own in a mount namespace of its own.
if [ -z "${TAVRINO_E2E_OWN_MOUNTS:-}" ]; then
  if [ "$(id -u)" != 0 ]; then
    echo "SKIP: a full state disk needs root, for a private tmpfs mount"
    exit 77
  fi
  TAVRINO_E2E_OWN_MOUNTS=1 exec unshare -m --propagation private bash "$0" "$@"
fi
. "$(dirname "$0")/e2e-lib.sh"
BIN=$1
e2e_start_x
cd "$WORK"
mkdir -p "$XDG_STATE_HOME"
mount -t tmpfs -o size=64k,mode=0700 tmpfs "$XDG_STATE_HOME" || fail "no tmpfs for the state folder"
state="$XDG_STATE_HOME/tavrino"
preload=$(e2e_faketime_preload "$BIN")

# The program with its clocks from the stamp $1 on, on a bus of its own; sets APP and MAIN (the
# main window, told from a box of the same caption by its width).
launch_at() {
  dbus-run-session -- env LD_PRELOAD="$preload" FAKETIME="@$1 x60" "$BIN" >>"$WORK/app.log" 2>&1 &
  APP=$!
  e2e_find_main
}
box() { e2e_box "$1"; } # the box over the main window, within $1 seconds
dismiss() {
  xdotool windowfocus --sync "$1"; xdotool key Return
  for _ in $(seq 100); do box 0 >/dev/null || return 0; sleep 0.05; done
  fail "a box stays"
}
# The program under dbus-run-session: the program's own process, for strace and kill.
program_pid() {
  local pid
  for _ in $(seq 100); do
    for stat in /proc/[0-9]*/stat; do
      # pid (name) state ppid ...: the child of dbus-run-session that runs the program
      read -r pid name _ parent _ <"$stat" 2>/dev/null || continue
      [ "$parent" = "$APP" ] && [ "$name" = "($(basename "$BIN"))" ] && { echo "$pid"; return 0; }
    done
    sleep 0.05
  done
  fail "no program process under $APP"
}
start() { e2e_click_client 149 124; }
stop() { e2e_click_client 149 204; }
records() { ls "$state" 2>/dev/null | grep '\.record$' || true; }
blocks() { grep -c 'Total job time' "$1" || true; }

launch_at '2024-03-04 09:00:00'
e2e_pick_new full.job
log="$WORK/full.job"
start
sleep 2.5 # two minutes and a half of the program's time: the minute records
[ "$(records | wc -l)" -eq 1 ] || fail "no record while the session runs: $(ls -la "$state")"
! grep -q '^stop-from' "$state/$(records)" || fail "a stop under way before the stop"
# The state disk fills to its last byte.
dd if=/dev/zero of="$XDG_STATE_HOME/filler" bs=4096 2>/dev/null || true
failure=$(box 5) || fail "no box tells that the minute's record could not be written"
dismiss "$failure"

pid=$(program_pid)
strace -qq -f -p "$pid" -P "$log" -e trace=fsync -e inject=fsync:signal=KILL:when=1 \
  -o "$WORK/strace.log" &
TRACER=$!
sleep 1
stop
for _ in $(seq 200); do kill -0 "$pid" 2>/dev/null || break; sleep 0.05; done
! kill -0 "$pid" 2>/dev/null || fail "the program was not killed at the log's flush"
wait "$TRACER" 2>/dev/null || true
kill "$APP" 2>/dev/null || true
wait "$APP" 2>/dev/null || true
APP=""
[ "$(blocks "$log")" -eq 1 ] || fail "the block did not reach the log: $(cat -A "$log")"
for record in $(records); do
  grep -q '^stop-from ' "$state/$record" ||
    fail "a record without the stop's lines was left: $(cat "$state/$record")"
done

launch_at '2024-03-04 11:00:00'
if restored=$(box 3); then
  # The session came back; its stop would record it a second time.
  dismiss "$restored"
  stop
  for _ in $(seq 100); do [ "$(blocks "$log")" -ge 2 ] && break; sleep 0.05; done
  fail "the session came back after its block reached the log: $(blocks "$log") blocks"
fi
[ "$(blocks "$log")" -eq 1 ] || fail "the session is in the log $(blocks "$log") times"
[ -z "$(records)" ] || fail "a record was kept: $(records)"
xdotool windowfocus --sync "$MAIN"; xdotool key alt+F4
wait "$APP" || fail "the program exited with status $?"
APP=""
umount "$XDG_STATE_HOME"
echo "PASS: a stop killed at the log's flush with its state disk full counted the session once"
