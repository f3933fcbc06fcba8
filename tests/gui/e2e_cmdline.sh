#!/usr/bin/env bash
# The real program started as the file manager starts it, with a job: an existing log named
# relative to the current folder and without its extension. The window comes up with the job
# picked, so Start works at once, and the stop's total carries the log's prior total. The
# chooser then opens on that job. Before any X server: --help and --version with no display.
# A display that is named but not there ends the program with one line and status 1, with no
# core file and nothing written.
. "$(dirname "$0")/e2e-lib.sh"
BIN=$1

( unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM
  out=$("$BIN" --help 2>&1) || fail "--help without a display: status $?"
  [[ $out == "Usage: tavrino [options] [JOB]"* ]] || fail "--help printed: $out"
  out=$("$BIN" --version 2>&1) || fail "--version without a display: status $?"
  [[ $out == "Tavrino "[0-9]* ]] || fail "--version printed: $out"
  set +e; out=$("$BIN" job 2>&1); status=$?; set -e
  [ $status -ne 0 ] && [[ $out == *"graphical session"*"xvfb-run"* ]] ||
    fail "without a display, status $status: $out" )

e2e_start_x
dead=$((${DISPLAY#:} + 100))
! xdpyinfo -display ":$dead" >/dev/null 2>&1 || fail "a server answers on :$dead"
for display in "DISPLAY=:$dead" "WAYLAND_DISPLAY=tavrino-dead-$$" "DISPLAY=:$dead WAYLAND_DISPLAY=/nonexistent"; do
  empty=$(mktemp -d "$WORK/dead.XXXX")
  # shellcheck disable=SC2086 # the variables, one word each
  set +e; out=$(cd "$empty" && ulimit -c unlimited && env -u DISPLAY -u QT_QPA_PLATFORM \
    HOME="$empty/home" XDG_STATE_HOME="$empty/state" $display "$BIN" job 2>&1); status=$?; set -e
  [ $status -eq 1 ] || fail "with $display: status $status: $out"
  [ "$(wc -l <<<"$out")" -eq 1 ] && [[ $out == "tavrino: "*"${display##*=}"*"xvfb-run -a"* ]] ||
    fail "with $display the program said: $out"
  [ -z "$(ls -A "$empty")" ] || fail "with $display the program left: $(ls -A "$empty")"
  rmdir "$empty"
done

cd "$WORK"
mkdir jobs
log="$WORK/jobs/Harbor Street.job"
printf '               WORK LOG FOR PROJECT DEFINED BY FILE\r\n%s\r\n\r\n' "$log" >"$log"
printf '\r\nStart Time: ...\r\n%20sTotal job time: %9d hours, %5d minutes\r\n' '' 8 3 >>"$log"

e2e_fast_clock "$BIN" '2024-03-04 09:12:05'
e2e_launch env "${FAST_CLOCK[@]}" "$BIN" "jobs/Harbor Street"

e2e_click_client 149 124 # Start Session: there only with a job picked
sleep 2
e2e_click_client 149 204 # Stop Session
for _ in $(seq 100); do grep -q 'Time this session' "$log" && break; sleep 0.05; done
session=$(tail -2 "$log" | head -1 |
  sed -nE 's/^ {20}Time this session: +0 hours, +0([1-9]) minutes\r$/\1/p')
[ -n "$session" ] || fail "no session recorded: $(cat -A "$log")"
tail -1 "$log" | grep -qE "^ {20}Total job time: +8 hours, +$((3 + session)) minutes"$'\r''$' ||
  fail "the total does not carry the prior 8 hours 3 minutes: $(tail -1 "$log" | cat -A)"

# The chooser opens on the job named at start; Return picks it again, and closing then asks.
e2e_menu_pick
CHOOSER=$(e2e_window 'Open a Job File')
xdotool windowfocus --sync "$CHOOSER"; xdotool key Return
e2e_gone 'Open a Job File'
e2e_close_confirmed
[ "$(ls "$WORK/jobs")" = "Harbor Street.job" ] || fail "other files in the folder: $(ls "$WORK/jobs")"
echo "PASS: started on the job with 8 hours 3 minutes, a session of $session minutes added"
