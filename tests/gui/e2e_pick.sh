#!/usr/bin/env bash
# The real program in a real X server: pick a new job by typing its name into the chooser,
# find exactly the header on disk, then close the window and confirm with Return.
. "$(dirname "$0")/e2e-lib.sh"
BIN=$1
e2e_start_x
cd "$WORK"

e2e_launch "$BIN"
e2e_pick_new 'Harbor Street.job'
log="$WORK/Harbor Street.job"
expected=$(printf '               WORK LOG FOR PROJECT DEFINED BY FILE\r\n%s\r\n\r\n' "$log" | od -c)
[ "$(od -c <"$log")" = "$expected" ] || fail "the new log is not exactly its header: $(od -c <"$log")"

xdotool windowfocus --sync "$MAIN"
xdotool key alt+F4
CONFIRM=$(e2e_window Confirm)
xdotool windowfocus --sync "$CONFIRM"
xdotool key Return
wait "$APP"; status=$?; APP=""
[ $status -eq 0 ] || fail "the program exited with status $status"
echo "PASS"
