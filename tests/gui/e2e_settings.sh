#!/usr/bin/env bash
# The real program in a real X server with a settings file that is no settings file: a FIFO
# nobody writes to, a link to /dev/zero, a folder, 10 MB of unknown lines. Each time the window
# comes up within the time limit, standard error names the file in one line, and SIGTERM ends
# the program at once.
. "$(dirname "$0")/e2e-lib.sh"
BIN=$1
e2e_start_x
cd "$WORK"

for kind in fifo zero folder huge; do
  echo "== $kind"
  export XDG_CONFIG_HOME="$WORK/config-$kind"
  mkdir -p "$XDG_CONFIG_HOME/tavrino"
  conf="$XDG_CONFIG_HOME/tavrino/tavrino.conf"
  case $kind in
    fifo) mkfifo "$conf" ;;
    zero) ln -s /dev/zero "$conf" ;;
    folder) mkdir "$conf" ;;
    huge) head -c 10485760 < <(yes 'colour = blue') >"$conf" ;;
  esac
  "$BIN" >"$WORK/$kind.out" 2>"$WORK/$kind.err" &
  APP=$!
  e2e_window Tavrino >/dev/null # within 20 s, or the test fails
  size=$(stat -c %s "$WORK/$kind.err")
  [ "$size" -lt 400 ] || fail "$kind: $size bytes on standard error: $(head -c 400 "$WORK/$kind.err")"
  grep -qF "tavrino: $conf: " "$WORK/$kind.err" ||
    fail "$kind: the file is not named: $(cat "$WORK/$kind.err")"
  [ "$(grep -c "$conf" "$WORK/$kind.err")" -eq 1 ] ||
    fail "$kind: more than one line about it: $(cat "$WORK/$kind.err")"
  rss=$(awk '/^VmRSS/ { print $2 }' "/proc/$APP/status")
  [ "$rss" -lt 300000 ] || fail "$kind: $rss kB in memory"
  kill -TERM "$APP"
  for _ in $(seq 20); do kill -0 "$APP" 2>/dev/null || break; sleep 0.05; done
  ! kill -0 "$APP" 2>/dev/null || fail "$kind: SIGTERM did not end the program within a second"
  wait "$APP" || fail "$kind: the program exited with status $?"
  APP=""
  e2e_gone Tavrino
done
echo "PASS: a FIFO, /dev/zero, a folder and 10 MB as the settings file: the window came up each time"
