#!/usr/bin/env bash
# The real program in a real X server, its state folder behind a link that another user made in
# a folder where everyone may make files: as XDG_STATE_HOME/tavrino in such a folder, pointing
# at a folder of ours and at a shared folder of root's that stands for /tmp; and as .local in a
# home folder that is such a folder. The first Start says once that no record is kept, two
# sessions are recorded as usual, and nothing is made or changed where the links lead.
. "$(dirname "$0")/e2e-lib.sh"
BIN=$1
if [ "$(id -u)" -ne 0 ]; then
  echo "SKIP: needs root, to make a link as another user"
  exit 77
fi
e2e_start_x
cd "$WORK"
chmod 755 "$WORK" # the other user reaches the shared folders through it

for case in ours tmp home; do
  echo "== $case"
  shared="$WORK/shared-$case"
  target="$WORK/target-$case"
  mkdir -m 1777 "$shared"
  mkdir "$target"
  if [ "$case" = tmp ]; then chmod 1777 "$target"; else chmod 755 "$target"; fi
  before=$(stat -c %a "$target")
  if [ "$case" = home ]; then
    link="$shared/.local"
    env_state=(env -u XDG_STATE_HOME HOME="$shared")
  else
    link="$shared/tavrino"
    env_state=(env XDG_STATE_HOME="$shared")
  fi
  setpriv --reuid=nobody --regid=nogroup --clear-groups ln -s "$target" "$link" ||
    fail "could not make a link as nobody"
  [ "$(stat -c %U "$link")" = nobody ] || fail "the link is not nobody's"

  e2e_fast_clock "$BIN" '2024-03-04 09:12:05'
  "${env_state[@]}" "${FAST_CLOCK[@]}" "$BIN" "$WORK/$case.job" >"$WORK/$case.log" 2>&1 &
  APP=$!
  e2e_find_main
  for session in 1 2; do
    e2e_click_client 149 124 # Start
    if [ "$session" = 1 ]; then
      told=$(e2e_box 10) || fail "$case: no box says the session cannot be kept"
      xdotool windowfocus --sync "$told"; xdotool key Return
      for _ in $(seq 100); do e2e_box 0 >/dev/null || break; sleep 0.05; done
    fi
    sleep 1.5 # more than a minute of the program's time
    ! e2e_box 0 >/dev/null || fail "$case: a box during session $session"
    e2e_click_client 149 204 # Stop
    for _ in $(seq 100); do
      [ "$(grep -c 'Total job time' "$WORK/$case.job" 2>/dev/null)" -ge "$session" ] && break
      sleep 0.05
    done
    [ "$(grep -c 'Total job time' "$WORK/$case.job")" -eq "$session" ] ||
      fail "$case: session $session not recorded: $(cat -A "$WORK/$case.job")"
    [ "$session" = 2 ] && break
    e2e_menu_pick # the same job again
    chooser=$(e2e_window 'Open a Job File')
    e2e_type_into "$chooser" "$WORK/$case.job"
    e2e_gone 'Open a Job File'
    e2e_wait_state picked
  done
  [ "$(stat -c %a "$target")" = "$before" ] ||
    fail "$case: the folder the link leads to went from $before to $(stat -c %a "$target")"
  [ -z "$(ls -A "$target")" ] || fail "$case: made in the folder the link leads to: $(ls -A "$target")"
  [ "$(stat -c %a "$shared")" = 1777 ] || fail "$case: the shared folder's mode changed"
  [ -z "$(find "$WORK" -name '*.record' -o -name '*.lock')" ] ||
    fail "$case: a record was kept: $(find "$WORK" -name '*.record' -o -name '*.lock')"
  xdotool windowfocus --sync "$MAIN"; xdotool key alt+F4
  wait "$APP" || fail "$case: the program exited with status $?"; APP=""
done
echo "PASS: another user's link on the way to the state folder was never followed"
