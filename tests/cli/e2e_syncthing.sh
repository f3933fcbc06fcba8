#!/usr/bin/env bash
# A job log in a folder that two real syncing instances share on this machine: each side adds a
# session while the folder is paused, the resumed sync leaves a conflict copy, report counts each
# session once, check names the copy, merge takes its session in, and both sides then agree on
# one log that holds every session once.
#   e2e_syncthing.sh TAVRINO_CLI
set -euo pipefail
cli=$1
for tool in syncthing curl python3; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done
work=$(mktemp -d)
pids=()
cleanup() {
  for side in a b; do
    [ -n "${gui[$side]:-}" ] && api "$side" POST /rest/system/shutdown >/dev/null 2>&1 || true
  done
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  [ -n "${KEEP_WORK:-}" ] || rm -rf "$work" # KEEP_WORK=1 keeps it for a look after a failure
}
trap cleanup EXIT
export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_DATA_HOME=$work/home/.local/share
export XDG_STATE_HOME=$work/home/.local/state STNOUPGRADE=1 TZ=UTC LC_ALL=C.UTF-8
mkdir -p "$HOME"
fail() {
  echo "FAIL: $* (in $work)"
  for side in a b; do
    echo "--- $side"
    ls -la "$work/$side-jobs" || true
    tail -20 "$work/$side.log" || true
    api "$side" GET "/rest/db/file?folder=jobs&file=harbor.job" || true
    api "$side" GET "/rest/db/status?folder=jobs" || true
  done
  exit 1
}

declare -A gui port id key
read -r gui[a] gui[b] port[a] port[b] < <(python3 -c '
import socket
found = []
for _ in range(4):
    s = socket.socket(); s.bind(("127.0.0.1", 0)); found.append(s)
print(*[s.getsockname()[1] for s in found])')
for side in a b; do
  syncthing generate --home="$work/$side" --no-default-folder --skip-port-probing >/dev/null 2>&1
  id[$side]=$(syncthing serve --home="$work/$side" --device-id)
  key[$side]=key-of-$side-$RANDOM$RANDOM
  mkdir -p "$work/$side-jobs/.stfolder"
done
api() { # api SIDE METHOD PATH [JSON]
  curl -sf -X "$2" -H "X-API-Key: ${key[$1]}" ${4:+-H "Content-Type: application/json" -d "$4"} \
    "http://127.0.0.1:${gui[$1]}$3"
}
for side in a b; do
  peer=$([ $side = a ] && echo b || echo a)
  python3 - "$work/$side/config.xml" "${id[$side]}" "${id[$peer]}" "${port[$side]}" \
    "${port[$peer]}" "${gui[$side]}" "${key[$side]}" "$work/$side-jobs" <<'PY'
import sys, xml.etree.ElementTree as ET
path, me, peer, port, peerport, gui, key, folder = sys.argv[1:]
tree = ET.parse(path); root = tree.getroot()
g = root.find("gui"); g.set("enabled", "true"); g.set("tls", "false")
g.find("address").text = "127.0.0.1:" + gui; g.find("apikey").text = key
o = root.find("options")
for name, value in {"listenAddress": "tcp4://127.0.0.1:" + port, "globalAnnounceEnabled": "false",
                    "localAnnounceEnabled": "false", "relaysEnabled": "false", "natEnabled": "false",
                    "urAccepted": "-1", "autoUpgradeIntervalH": "0", "crashReportingEnabled": "false",
                    "startBrowser": "false"}.items():
    o.find(name).text = value
d = ET.SubElement(root, "device", id=peer, name="peer", compression="metadata", introducer="false")
ET.SubElement(d, "address").text = "tcp://127.0.0.1:" + peerport
f = ET.Element("folder", id="jobs", label="jobs", path=folder, type="sendreceive",
               rescanIntervalS="3600", fsWatcherEnabled="false")
for device in (me, peer):
    ET.SubElement(f, "device", id=device)
ET.SubElement(f, "maxConflicts").text = "10"  # 0, an element's absence, keeps no copy at all
root.insert(0, f)
tree.write(path)
PY
  syncthing serve --home="$work/$side" --no-browser --no-restart --no-upgrade \
    >"$work/$side.log" 2>&1 </dev/null &
  pids+=($!)
done

wait_for() { # wait_for SECONDS WHAT COMMAND...
  local until=$((SECONDS + $1)) what=$2
  shift 2
  until "$@"; do
    [ $SECONDS -lt $until ] || fail "waited in vain for $what"
    sleep 0.2
  done
}
connected() {
  api a GET /rest/system/connections | python3 -c "import json,sys; sys.exit(0 if json.load(sys.stdin)['connections']['${id[b]}']['connected'] else 1)"
}
same_files() { # the two folders hold the same *.job files, byte for byte
  local a b
  a=$(cd "$work/a-jobs" && find . -name '*.job' -type f | sort | xargs -r -d '\n' md5sum)
  b=$(cd "$work/b-jobs" && find . -name '*.job' -type f | sort | xargs -r -d '\n' md5sum)
  [ -n "$a" ] && [ "$a" = "$b" ]
}
scan() { for side in "$@"; do api "$side" POST "/rest/db/scan?folder=jobs" >/dev/null; done; }
paused() { api a PATCH /rest/config/folders/jobs "{\"paused\": $1}" >/dev/null; api b PATCH /rest/config/folders/jobs "{\"paused\": $1}" >/dev/null; }
copies() { find "$work/$1-jobs" -maxdepth 1 -name 'harbor.sync-conflict-*.job' | wc -l; }

for side in a b; do wait_for 30 "instance $side" api $side GET /rest/system/ping >/dev/null; done
wait_for 40 "the instances to connect" connected

cd "$work/a-jobs"
printf '               WORK LOG FOR PROJECT DEFINED BY FILE\r\n/jobs/harbor.job\r\n\r\n' > harbor.job
"$cli" add harbor.job --start "2024-03-04 09:00" --stop "2024-03-04 11:00" >/dev/null
scan a
wait_for 40 "the log to reach the other side" same_files

# Both sides add a session while neither hears of the other's.
paused true
"$cli" add "$work/a-jobs/harbor.job" --start "2024-03-05 09:00" --stop "2024-03-05 10:30" >/dev/null
sleep 1.1 # the other change is the newer one
"$cli" add "$work/b-jobs/harbor.job" --start "2024-03-06 13:00" --stop "2024-03-06 14:45" >/dev/null
# Each side takes in its own change before it hears of the other's.
api a PATCH /rest/config/folders/jobs '{"paused": false}' >/dev/null
scan a
api b PATCH /rest/config/folders/jobs '{"paused": false}' >/dev/null
scan b
conflicted() { [ "$(copies a)" = 1 ] && [ "$(copies b)" = 1 ] && same_files; }
wait_for 60 "the conflict copy on both sides" conflicted
copy=$(basename "$(find "$work/a-jobs" -maxdepth 1 -name 'harbor.sync-conflict-*.job')")
starts=$(cat "$work/a-jobs/harbor.job" "$work/a-jobs/$copy" | grep -c '^Start Time: ')
[ "$starts" = 4 ] || fail "the log and its copy hold $starts blocks, not 2 + 2"

# report counts three sessions, not four, and says which file it took for a copy.
"$cli" report --by job --format csv . >"$work/report.csv" 2>"$work/report.err"
grep -q '^.*,\./harbor.job,3,315' "$work/report.csv" || { cat "$work/report.csv"; fail "report"; }
grep -q "\./$copy: taken for a copy of \./harbor.job" "$work/report.err" || fail "report's note"
# check names the copy and its session, and how to merge.
if "$cli" check . >"$work/check.out"; then fail "check passed with a conflict copy beside"; fi
grep -q "a conflict copy of ./harbor.job (by its conflict name); 1 session only it holds" \
  "$work/check.out" || { cat "$work/check.out"; fail "check's words"; }
grep -q "tavrino-cli merge ./harbor.job ./$copy" "$work/check.out" || fail "check's merge line"

# merge takes the copy's session in; twice adds nothing.
cp "$copy" "$work/copy-before"
"$cli" merge harbor.job "$copy" >"$work/merge.out" || { cat "$work/merge.out"; fail "merge"; }
grep -q '^harbor.job: 1 session added' "$work/merge.out" || fail "merge's words"
cmp -s "$copy" "$work/copy-before" || fail "merge changed the copy"
"$cli" merge harbor.job "$copy" | grep -q '^harbor.job: 0 sessions added' || fail "a second merge"
"$cli" check harbor.job >"$work/check2.out" || { cat "$work/check2.out"; fail "check after the merge"; }
scan a
merged() { same_files && [ "$(grep -c '^Start Time: ' "$work/b-jobs/harbor.job")" = 3 ]; }
wait_for 40 "the merged log on the other side" merged
# The copy, removed on one side, goes on the other: one log, every session once.
rm "$copy"
scan a
one_log() { [ "$(copies b)" = 0 ] && same_files; }
wait_for 40 "the copy to go on the other side" one_log
"$cli" check "$work/b-jobs/harbor.job" >"$work/check3.out" || { cat "$work/check3.out"; fail "check on the other side"; }
for stamp in "March 4, 2024 -- 09:00:00 AM" "March 5, 2024 -- 09:00:00 AM" "March 6, 2024 -- 01:00:00 PM"; do
  [ "$(grep -c "^Start Time: $stamp" "$work/b-jobs/harbor.job")" = 1 ] || fail "$stamp is not there once"
done
grep -q '^                    Total job time:        5 hours,    15 minutes' "$work/b-jobs/harbor.job" ||
  fail "the total is not 5 hours 15 minutes"
echo PASS
