#!/usr/bin/env bash
# Two copies of the real program on a session bus of the test's own, steered by tavrino-cli
# and by their buttons: every command in every state, the copies told apart by their jobs, the
# refusals in the sentences a user reads, and a stop from the command line that writes the very
# bytes the button writes. Both copies run on one frozen clock that the test sets, so that
# their stamps and spans are the same to the second.
. "$(dirname "$0")/../gui/e2e-lib.sh"
BIN=$1
CLI=$2
INTERFACE_XML=$3
e2e_start_x
cd "$WORK"
mkdir a b

clock="$WORK/clock"
set_clock() { echo "2024-03-04 $1" >"$clock"; }
set_clock 08:59:00
# The clock file is read at every reading of a clock, the sanitizer's own too: where it reads
# the clock while it holds its allocator's lock (to give memory back to the system), the
# file's read would wait for that lock for ever; it keeps its memory instead.
FROZEN=(LD_PRELOAD="$(e2e_faketime_preload "$BIN")" FAKETIME_TIMESTAMP_FILE="$clock"
  FAKETIME_NO_CACHE=1
  ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}allocator_release_to_os_interval_ms=-1")

# The window of the copy with process id $1.
window_of() {
  local id
  id=$(timeout 20 xdotool search --sync --all --onlyvisible --pid "$1" --name '^Tavrino$' | head -1) ||
    fail "no window of process $1"
  echo "$id"
}

json() { "$CLI" status --format json; }
# Waits until the status in JSON, without its pids, is $1.
expect_status() {
  local now=""
  for _ in $(seq 100); do
    now=$(json | sed -E 's/, "pid": [0-9]+//g')
    [ "$now" = "$1" ] && return 0
    sleep 0.05
  done
  fail "status is $now, not $1"
}
entry() { # job state worked paused prior
  printf '{"job": "%s", "state": "%s", "worked_seconds": %s, "paused_seconds": %s, "prior_total_minutes": %s}' \
    "$1" "$2" "$3" "$4" "$5"
}
# Runs tavrino-cli with the rest of the arguments and expects exit status 1 and the message $1.
expect_refused() {
  local message=$1 status=0
  shift
  "$CLI" "$@" >"$WORK/out" 2>"$WORK/err" || status=$?
  [ "$status" -eq 1 ] || fail "tavrino-cli $* exited $status: $(cat "$WORK/err")"
  grep -qF -- "$message" "$WORK/err" || fail "tavrino-cli $* said $(cat "$WORK/err"), not $message"
}
cli() { "$CLI" "$@" || fail "tavrino-cli $* failed: exit $?"; }

# The two windows are set side by side (each comes up centred, over the other), so that a click
# meant for one cannot land on the other whichever the window manager keeps on top; the one
# clicked is raised first all the same.
raise() { xdotool windowactivate --sync "$1"; sleep 0.2; }
click() { raise "$1"; MAIN=$1 e2e_click_client 149 "$2"; }
start_button() { click "$1" 124; }
pause_button() { click "$1" 164; }
stop_button() { click "$1" 204; }

# No copy running: an empty list, and a command says so.
[ "$(json)" = "[]" ] || fail "status without a copy: $(json)"
[ -z "$("$CLI" status)" ] || fail "the text status without a copy is not an empty line"
expect_refused "Tavrino is not running." pause

# A new log for the first copy; the second goes on with a copy of it, so that both logs hold
# the same bytes from the first to the last.
env "${FROZEN[@]}" "$BIN" a/work.job >"$WORK/a.log" 2>&1 &
A=$!
WA=$(window_of $A)
for _ in $(seq 100); do [ -s a/work.job ] && break; sleep 0.05; done
cp a/work.job b/work.job
env "${FROZEN[@]}" "$BIN" b/work.job >"$WORK/b.log" 2>&1 &
B=$!
APP=$B
WB=$(window_of $B)
xdotool windowmove --sync "$WA" 20 40
xdotool windowmove --sync "$WB" 520 40
JA="$WORK/a/work.job" JB="$WORK/b/work.job"
expect_status "[$(entry "$JA" picked 0 0 0), $(entry "$JB" picked 0 0 0)]"
"$CLI" status --format json | grep -q "\"pid\": $A}" || fail "no pid $A: $(json)"
"$CLI" status --format json | grep -q "\"pid\": $B}" || fail "no pid $B: $(json)"

# The object offers what the package's description of the interface says, no more, no less.
members() { sed -n '/<interface name="org.tavrino.Tavrino.Session">/,/<\/interface>/p' |
  grep -oE '<(property|method) name="[^"]*"( type="[^"]*")?'; }
live=$(gdbus introspect --session --dest "org.tavrino.Tavrino.instance$A" \
  --object-path /org/tavrino/Tavrino --xml | members)
described=$(members <"$INTERFACE_XML")
[ -n "$live" ] && [ "$live" = "$described" ] ||
  fail "the object offers:
$live
and the package describes:
$described"

# Told at once of every change, and quiet in between.
"$CLI" status --follow --format waybar >"$WORK/follow" 2>&1 &
FOLLOW=$!
for _ in $(seq 100); do [ -s "$WORK/follow" ] && break; sleep 0.05; done

# With two copies a command needs to be told which; each refusal is the window's sentence.
expect_refused "2 windows are running; name one with --job PATH:" start
grep -qF "  $JA" "$WORK/err" && grep -qF "  $JB" "$WORK/err" || fail "the jobs are not named: $(cat "$WORK/err")"
expect_refused "no running window has the job $WORK/c.job." start --job c.job
for command in pause restart stop; do
  expect_refused "No session is running." $command --job a/work.job
done
cmp -s a/work.job b/work.job || fail "a refused command changed the log"

# A session under a minute, started and stopped from the command line, is not recorded and
# closes the job, as the button does; the chooser then picks it again.
cli start --job a/work.job
set_clock 08:59:40
cli stop --job "$JA"
expect_status "[$(entry "" none 0 0 0), $(entry "$JB" picked 0 0 0)]"
cmp -s a/work.job b/work.job || fail "a session under a minute was recorded: $(cat -A a/work.job)"
raise "$WA"; MAIN=$WA e2e_menu_pick
chooser=$(e2e_window 'Open a Job File')
xdotool windowfocus --sync "$chooser"; xdotool key Return
e2e_gone 'Open a Job File'
expect_status "[$(entry "$JA" picked 0 0 0), $(entry "$JB" picked 0 0 0)]"

# The session proper: the first copy steered from the command line, the second by its buttons,
# at the same moments.
set_clock 09:00:00
cli start --job a/work.job
expect_status "[$(entry "$JA" running 0 0 0), $(entry "$JB" picked 0 0 0)]"
start_button "$WB"
expect_refused "A session is already running." start --job a/work.job
expect_refused "The session is not paused." restart --job a/work.job

set_clock 09:20:00
cli pause --job "$JA"
pause_button "$WB"
expect_status "[$(entry "$JA" paused 1200 0 0), $(entry "$JB" paused 1200 0 0)]"
expect_refused "The session is already paused." pause --job a/work.job

# While both are paused the follower sleeps on the bus: no context switch at all.
sleep 0.3
before=$(awk '/^voluntary_ctxt_switches/ { print $2 }' /proc/$FOLLOW/status)
sleep 2
after=$(awk '/^voluntary_ctxt_switches/ { print $2 }' /proc/$FOLLOW/status)
[ "$before" = "$after" ] || fail "the follower woke $((after - before)) times with nothing changing"

set_clock 09:25:30
expect_status "[$(entry "$JA" paused 1200 330 0), $(entry "$JB" paused 1200 330 0)]"
cli restart --job a/work.job
pause_button "$WB"
expect_status "[$(entry "$JA" running 1200 330 0), $(entry "$JB" running 1200 330 0)]"

set_clock 10:05:07
cli stop --job a/work.job
stop_button "$WB"
expect_status "[$(entry "" none 0 0 0), $(entry "" none 0 0 0)]"
for _ in $(seq 100); do grep -q 'Total job time' b/work.job && break; sleep 0.05; done
grep -q 'Time this session:     0 hours,    59 minutes' a/work.job ||
  fail "the stop from the command line wrote: $(cat -A a/work.job)"
cmp a/work.job b/work.job ||
  fail "the stops differ: $(diff <(cat -A a/work.job) <(cat -A b/work.job))"
expect_refused "no running window has the job $JA." start --job "$JA"

# The follower told each change once, in order, on a line of its own.
for _ in $(seq 100); do tail -1 "$WORK/follow" | grep -q '"text": "no job; no job"' && break; sleep 0.05; done
kill $FOLLOW; wait $FOLLOW 2>/dev/null || true
told=$(sed -E 's/^\{"text": "([^"]*)", "tooltip": "[^"]*", "class": "([a-z]+)", "alt": "([a-z]+)"\}$/\2 \3 \1/' "$WORK/follow")
# A copy's times are told with its changes; in between the follower counts them on from there
# on its own clock, which is not the copies' frozen one: the copy that did not change keeps its
# last told time on each line.
picked="work.job: picked, prior total 0:00"
expected="picked picked $picked; $picked
running running work.job: running, 0:00 worked, 0:00 paused; $picked
picked picked no job; $picked
picked picked $picked; $picked
running running work.job: running, 0:00 worked, 0:00 paused; $picked
running running work.job: running, 0:00 worked, 0:00 paused; work.job: running, 0:00 worked, 0:00 paused
running running work.job: paused, 0:20 worked, 0:00 paused; work.job: running, 0:00 worked, 0:00 paused
paused paused work.job: paused, 0:20 worked, 0:00 paused; work.job: paused, 0:20 worked, 0:00 paused
running running work.job: running, 0:20 worked, 0:05 paused; work.job: paused, 0:20 worked, 0:00 paused
running running work.job: running, 0:20 worked, 0:05 paused; work.job: running, 0:20 worked, 0:05 paused
running running no job; work.job: running, 0:20 worked, 0:05 paused
none none no job; no job"
[ "$told" = "$expected" ] || fail "the follower told:
$told
and not:
$expected"

for id in "$WA" "$WB"; do
  xdotool windowfocus --sync "$id"; xdotool key alt+F4
done
wait $A || fail "the first copy exited with status $?"
wait $B || fail "the second copy exited with status $?"
APP=""
expect_status "[]"
echo "PASS: two copies steered in every state; the stops wrote the same bytes"
