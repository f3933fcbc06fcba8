#!/usr/bin/env bash
# The real program in a real X server, named a job in a folder where everyone may make files:
# another user has made that name a link to a file of ours. The pick refuses it, whatever the
# machine's fs.protected_symlinks says, and our file stays as it was; a link of our own in the
# same folder is picked and timed as any job.
. "$(dirname "$0")/e2e-lib.sh"
BIN=$1
if [ "$(id -u)" -ne 0 ]; then
  echo "SKIP: needs root, to make a link as another user"
  exit 77
fi
e2e_start_x
cd "$WORK"
chmod 755 "$WORK" # the other user reaches the shared folder through it
shared="$WORK/shared"
mkdir -m 1777 "$shared"
mine="$WORK/mine.job"
printf '%15sWORK LOG FOR PROJECT DEFINED BY FILE\r\n%s\r\n\r\n' '' "$mine" >"$mine" # a log of ours
chmod 600 "$mine"
cp "$mine" "$WORK/mine.before"
setpriv --reuid=nobody --regid=nogroup --clear-groups ln -s "$mine" "$shared/new.job" ||
  fail "could not make a link as nobody"
[ "$(stat -c %U "$shared/new.job")" = nobody ] || fail "the link is not nobody's"

e2e_launch_fast_at "$BIN" '2024-03-04 09:12:05' "$shared/new.job"
shown=$(e2e_box 10) || fail "no box says the job cannot be picked"
xdotool windowfocus --sync "$shown"; xdotool key Return
for _ in $(seq 100); do [ "$(e2e_box 0)" = "$shown" ] || break; sleep 0.05; done
! e2e_box 1 >/dev/null || fail "a second box"
e2e_click_client 149 124 # Start: nothing to start, no job is picked
sleep 1
cmp -s "$mine" "$WORK/mine.before" || fail "our file was written through the link: $(cat -A "$mine")"
! ls "$XDG_STATE_HOME/tavrino" 2>/dev/null | grep -q '\.record$' || fail "a session was started"
xdotool windowfocus --sync "$MAIN"; xdotool key alt+F4 # no job: no question
wait "$APP" || fail "the program exited with status $?"
APP=""

# Our own link in the same folder is a job like any other.
ln -s "$mine" "$shared/ours.job"
e2e_launch_fast_at "$BIN" '2024-03-04 10:00:00' "$shared/ours.job"
! e2e_box 2 >/dev/null || fail "a box at the pick of our own link"
e2e_click_client 149 124 # Start
sleep 2
e2e_click_client 149 204 # Stop
for _ in $(seq 100); do grep -q 'Total job time' "$mine" && break; sleep 0.05; done
grep -q 'Total job time' "$mine" || fail "the session was not recorded through our own link"
[ -L "$shared/ours.job" ] || fail "our link was replaced"
xdotool windowfocus --sync "$MAIN"; xdotool key alt+F4
wait "$APP" || fail "the program exited with status $?"
APP=""
echo "PASS: another user's link in a shared folder was refused; our own link was followed"
