#!/usr/bin/env bash
# Builds Tavrino and its benchmarks (Release, in build-bench), runs them all and prints the
# table of results against their targets; writes it to bench/results/latest.md too.
#   bench/run.sh            everything (about 6 minutes, and up to 3 GB of disk for a while)
#   RUNS=3 SESSION_SECONDS=20 MAX_BLOCKS=100000 bench/run.sh   a quicker look
#   LONG_LINE_MIB="4 16"   the sizes of the one long line printed (MiB; default 4)
#   BASELINE_PRINT=PATH    a bench_print of another build, measured beside this one
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
scripts/deps.sh test
runs=${RUNS:-7}
session_seconds=${SESSION_SECONDS:-60}
max_blocks=${MAX_BLOCKS:-10000000}
build=build-bench
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DTAVRINO_BENCH=ON -DTAVRINO_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target tavrino bench_floor bench_startup bench_measure \
  bench_logs bench_print bench_wmping >/dev/null
cmake --build "$build" -j"$(nproc)" --target tavrino-cli >/dev/null
bin=$root/$build
measure=$bin/bench/bench_measure
logs=$bin/bench/bench_logs
data=$root/$build/data
mkdir -p "$data" bench/results
export LC_ALL=C.UTF-8 TZ=UTC

median() { sort -g | awk '{ v[NR] = $1 } END { if (NR) print v[int((NR + 1) / 2)]; else print "nan" }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "nan" }'; }
# "met" or "MISSED" for a value against a limit: verdict VALUE LIMIT
verdict() { awk -v v="$1" -v l="$2" 'BEGIN { print (v <= l) ? "met" : "MISSED" }'; }
# Runs a command under bench_measure RUNS times; prints "wall_median maxrss_median out_median".
measured() {
  local count=$1; shift
  local walls=() rss=() outs=() line out
  for _ in $(seq "$count"); do
    out=$("$measure" "$@" 2>"$data/measure.err") || { cat "$data/measure.err" >&2; return 1; }
    line=$(grep '^wall=' "$data/measure.err")
    walls+=("$(sed -E 's/.*wall=([^ ]+).*/\1/' <<<"$line")")
    rss+=("$(sed -E 's/.*maxrss_kb=([^ ]+).*/\1/' <<<"$line")")
    outs+=("${out:-0}")
  done
  echo "$(printf '%s\n' "${walls[@]}" | median) $(printf '%s\n' "${rss[@]}" | median) $(printf '%s\n' "${outs[@]}" | median)"
}

rows=()
row() { rows+=("| $1 | $2 | $3 | $4 | $5 |"); }

echo "== start-up and memory ($runs runs each, fresh HOME each)"
exec {displayfd}<> <(:)
Xvfb -displayfd "$displayfd" -screen 0 1024x768x24 -nolisten tcp >"$data/xvfb.log" 2>&1 &
xpid=$!
trap 'kill $xpid 2>/dev/null; wait $xpid 2>/dev/null || true' EXIT
read -r -t 10 number <&"$displayfd"
export DISPLAY=":$number"
unset QT_QPA_PLATFORM
until xdpyinfo >/dev/null 2>&1; do sleep 0.05; done
# Each on a session bus of its own, as in a desktop session (and never the user's own bus).
unset DBUS_SESSION_BUS_ADDRESS
dbus-run-session -- "$bin/bench/bench_startup" "$runs" "$bin/src/tavrino" | tee "$data/startup-tavrino.txt"
dbus-run-session -- "$bin/bench/bench_startup" "$runs" "$bin/bench/bench_floor" 296 271 | tee "$data/startup-floor.txt"
dbus-run-session -- "$bin/bench/bench_startup" "$runs" "$bin/bench/bench_floor" 296 271 widgets | tee "$data/startup-widgets.txt"
kill $xpid; wait $xpid 2>/dev/null || true
trap - EXIT
field() { sed -nE "s/^median .*$1=([0-9.]+).*/\1/p" "$2"; }
# The limit against the empty window, and against a window of the same widgets ("-": none).
for pair in "startup_ms:Start-up to the window shown (ms):1.25:1.10" "vmrss_kb:VmRSS 5 s after shown (kB):1.2:1.05" \
  "rssanon_kb:RssAnon 5 s after shown (kB):1.2:-"; do
  IFS=: read -r key label limit widgets_limit <<<"$pair"
  ours=$(field "$key" "$data/startup-tavrino.txt")
  floor=$(field "$key" "$data/startup-floor.txt")
  r=$(ratio "$ours" "$floor")
  row "$label" "$ours" "floor $floor" "$r x" "within ${limit} x: $(verdict "$r" "$limit")"
  widgets=$(field "$key" "$data/startup-widgets.txt")
  r=$(ratio "$ours" "$widgets")
  if [ "$widgets_limit" = - ]; then
    row "$label, against a window of the same widgets" "$ours" "$widgets" "$r x" "(for reading the miss)"
  else
    row "$label, against a window of the same widgets" "$ours" "$widgets" "$r x" \
      "within ${widgets_limit} x: $(verdict "$r" "$widgets_limit")"
  fi
done

echo "== a running session over $session_seconds s"
session=$(bench/session.sh "$bin/src/tavrino" "$session_seconds" | tail -1)
echo "$session"
cpu=$(sed -E 's/.*cpu_s=([^ ]+).*/\1/' <<<"$session")
switches=$(sed -E 's/.* switches=([0-9]+).*/\1/' <<<"$session")
main_switches=$(sed -E 's/.*main_switches=([0-9]+).*/\1/' <<<"$session")
threads=$(sed -E 's/.*threads=([0-9]+).*/\1/' <<<"$session")
cpu_per_minute=$(awk -v c="$cpu" -v s="$session_seconds" 'BEGIN { printf "%.4f", c * 60 / s }')
row "Session: CPU per minute (s)" "$cpu_per_minute" "" "" "under 0.1 s: $(verdict "$cpu_per_minute" 0.1)"
row "Session: context switches per tick, main thread" "$(ratio "$main_switches" "$session_seconds")" \
  "$main_switches in ${session_seconds} ticks" "" "one per tick: $(verdict "$(ratio "$main_switches" "$session_seconds")" 1.05)"
row "Session: context switches per tick, all $threads threads" "$(ratio "$switches" "$session_seconds")" \
  "$switches in ${session_seconds} ticks" "" "one per tick: $(verdict "$(ratio "$switches" "$session_seconds")" 1.05)"

echo "== a running session with idleness asked for (--away-after=5) over $session_seconds s"
session=$(bench/session.sh "$bin/src/tavrino" "$session_seconds" --away-after=5 | tail -1)
echo "$session"
switches=$(sed -E 's/.* switches=([0-9]+).*/\1/' <<<"$session")
main_switches=$(sed -E 's/.*main_switches=([0-9]+).*/\1/' <<<"$session")
threads=$(sed -E 's/.*threads=([0-9]+).*/\1/' <<<"$session")
row "Session, idleness asked for: context switches a second, main thread" \
  "$(ratio "$main_switches" "$session_seconds")" "$main_switches in ${session_seconds} s" "" \
  "at most 1.2: $(verdict "$(ratio "$main_switches" "$session_seconds")" 1.2)"
row "Session, idleness asked for: context switches a second, all $threads threads" \
  "$(ratio "$switches" "$session_seconds")" "$switches in ${session_seconds} s" "" \
  "at most 1.2: $(verdict "$(ratio "$switches" "$session_seconds")" 1.2)"

echo "== logs of 10^3 to 10^7 blocks"
pick_rss=(); append_rss=(); append_times=()
for exponent in 3 4 5 6 7; do
  blocks=$((10 ** exponent))
  [ "$blocks" -le "$max_blocks" ] || { row "Log of 10^$exponent blocks" "skipped" "MAX_BLOCKS=$max_blocks" "" ""; continue; }
  need_kb=$((blocks * 270 / 1024 + 1048576))
  free_kb=$(df -Pk "$data" | awk 'NR == 2 { print $4 }')
  if [ "$free_kb" -lt "$need_kb" ]; then
    echo "10^$exponent blocks: skipped, $((free_kb / 1024)) MB free and $((need_kb / 1024)) MB needed"
    row "Log of 10^$exponent blocks" "skipped" "disk: $((free_kb / 1024)) MB free, $((need_kb / 1024)) MB needed" "" ""
    continue
  fi
  log=$data/blocks-$exponent.job
  "$logs" generate "$log" "$blocks" >/dev/null
  size_mb=$(du -m --apparent-size "$log" | cut -f1)
  cat "$log" >/dev/null # warm the cache
  read -r cat_wall cat_rss _ < <(measured 5 sh -c 'cat "$1" >/dev/null' sh "$log")
  read -r pick_wall pick_rss_kb pick_inner < <(measured 5 "$logs" pick "$log")
  read -r append_wall append_rss_kb append_inner < <(measured 5 "$logs" append "$log")
  rm -f "$log"
  echo "10^$exponent blocks ($size_mb MB): cat $cat_wall s, pick $pick_wall s ($pick_inner s inside, $pick_rss_kb kB), append $append_inner s ($append_rss_kb kB)"
  r=$(ratio "$pick_wall" "$cat_wall")
  row "Pick of a log of 10^$exponent blocks ($size_mb MB), s" "$pick_wall" "cat $cat_wall" "$r x" "within 1.5 x: $(verdict "$r" 1.5)"
  row "Stop's append, 10^$exponent blocks, s" "$append_inner" "" "" ""
  pick_rss+=("$pick_rss_kb"); append_rss+=("$append_rss_kb"); append_times+=("$append_inner")
done
echo "== a log that ends in 256 MB of empty lines"
free_kb=$(df -Pk "$data" | awk 'NR == 2 { print $4 }')
need_kb=$((256 * 1024 + 1048576))
if [ "$free_kb" -lt "$need_kb" ]; then
  echo "empty lines: skipped, $((free_kb / 1024)) MB free and $((need_kb / 1024)) MB needed"
  row "Pick of a log ending in 256 MB of empty lines" "skipped" "disk: $((free_kb / 1024)) MB free, $((need_kb / 1024)) MB needed" "" ""
else
  log=$data/blank-lines.job
  "$logs" generate "$log" 1 >/dev/null
  { yes $'\r' || true; } | head -c 268435456 >>"$log"
  cat "$log" >/dev/null # warm the cache
  read -r cat_wall _ _ < <(measured 5 sh -c 'cat "$1" >/dev/null' sh "$log")
  read -r pick_wall pick_rss_kb _ < <(measured 5 "$logs" pick "$log")
  rm -f "$log"
  echo "empty lines: cat $cat_wall s, pick $pick_wall s ($pick_rss_kb kB)"
  r=$(ratio "$pick_wall" "$cat_wall")
  row "Pick of a log ending in 256 MB of empty lines, s" "$pick_wall" "cat $cat_wall" "$r x" "within 1.5 x: $(verdict "$r" 1.5)"
fi

echo "== the window from outside it: tavrino-cli status and --follow (bench/remote.sh)"
remote=$(bench/remote.sh "$bin/src/tavrino" "$bin/src/tavrino-cli" 30 | tail -1)
echo "$remote"
remote_field() { sed -E "s/.*$1=([^ ]+).*/\1/" <<<"$remote"; }
row "tavrino-cli status, one window running (ms, median of 51)" "$(remote_field status_ms)" \
  "slowest $(remote_field status_max_ms)" "" "within 20 ms: $(verdict "$(remote_field status_ms)" 20)"
for phase in running paused; do
  sw=$(remote_field follow_${phase}_switches)
  row "status --follow over 30 s of a $phase session: context switches, CPU ms" "$sw" \
    "$(remote_field follow_${phase}_cpu_ms) ms" "" "none between changes: $(verdict "$sw" 0)"
done

echo "== tavrino-cli over logs of 10^5 and 10^6 blocks (bench/results/cli.md)"
bench/cli.sh "$build" 5
echo "== tavrino-cli's page and spreadsheet against its CSV (bench/results/reportformats.md)"
bench/reportformats.sh "$build" 5
echo "== tavrino-cli beside a conflict copy (bench/results/copies.md)"
bench/copies.sh "$build" 5

spread() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { printf "%s..%s", v[1], v[NR] }'; }
constant() { # the largest over the smallest within 1.25
  printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print (NR && v[NR] <= 1.25 * v[1]) ? "met" : "MISSED" }'
}
if [ ${#pick_rss[@]} -gt 0 ]; then
  row "Pick: peak memory over the sizes (kB)" "$(spread "${pick_rss[@]}")" "" "" "constant: $(constant "${pick_rss[@]}")"
  row "Append: peak memory over the sizes (kB)" "$(spread "${append_rss[@]}")" "" "" "constant: $(constant "${append_rss[@]}")"
  # fsync dominates an append, and varies with the disk; constant means no growth with the size.
  first_append=${append_times[0]}; last_append=${append_times[${#append_times[@]} - 1]}
  grow=$(ratio "$last_append" "$first_append")
  row "Append: largest size over smallest" "$grow x" "" "" "constant (within 3 x): $(verdict "$grow" 3)"
fi

echo "== printing to PDF"
print_rss=()
for lines in 1000 10000 100000; do
  log=$data/print-$lines.job
  "$logs" generate "$log" $(((lines - 3) / 6)) >/dev/null
  out=$(QT_QPA_PLATFORM=offscreen "$measure" "$bin/bench/bench_print" "$log" "$data/print-$lines.pdf" 2>"$data/print.err") ||
    { cat "$data/print.err"; exit 1; }
  rss=$(sed -nE 's/.*maxrss_kb=([0-9]+).*/\1/p' "$data/print.err")
  pages=$(sed -E 's/.*pages=([0-9]+).*/\1/' <<<"$out")
  seconds=$(sed -E 's/.*seconds=([0-9.]+).*/\1/' <<<"$out")
  pdf_mb=$(du -m --apparent-size "$data/print-$lines.pdf" | cut -f1)
  rm -f "$log" "$data/print-$lines.pdf"
  per_second=$(awk -v p="$pages" -v s="$seconds" 'BEGIN { printf "%.0f", p / s }')
  ours_per_second=$per_second
  echo "$lines lines: $pages pages in $seconds s ($per_second pages/s), $rss kB, PDF $pdf_mb MB"
  row "Print $lines lines to PDF: pages per second" "$per_second" "$pages pages in $seconds s" "" ""
  print_rss+=("$rss")
done
row "Print: peak memory over 10^3..10^5 lines (kB)" "$(spread "${print_rss[@]}")" "" "" "constant: $(constant "${print_rss[@]}")"

echo "== other programs on the same text of 10^5 lines ($runs runs each)"
log=$data/print-compare.job
"$logs" generate "$log" $(((100000 - 3) / 6)) >/dev/null
# The CUPS filter that turns plain text into PDF, run by hand as the print server runs it.
read -r wall _ _ < <(measured "$runs" sh -c '/usr/lib/cups/filter/texttopdf 1 bench bench 1 "" "$1" >"$2"' \
  sh "$log" "$data/texttopdf.pdf")
pages=$(pdfinfo "$data/texttopdf.pdf" | sed -nE 's/^Pages: *([0-9]+)/\1/p')
other=$(awk -v p="$pages" -v s="$wall" 'BEGIN { printf "%.0f", p / s }')
echo "texttopdf: $pages pages in $wall s ($other pages/s)"
row "Print 10^5 lines: pages per second, against texttopdf (PDF)" "$ours_per_second" \
  "$other ($pages pages in $wall s)" "$(ratio "$ours_per_second" "$other") x" ""
# enscript writes PostScript; ghostscript's ps2pdf makes it the PDF the others write.
read -r wall _ _ < <(measured "$runs" sh -c 'enscript -q -p - "$1" | ps2pdf - "$2"' sh "$log" \
  "$data/enscript.pdf")
pages=$(pdfinfo "$data/enscript.pdf" | sed -nE 's/^Pages: *([0-9]+)/\1/p')
other=$(awk -v p="$pages" -v s="$wall" 'BEGIN { printf "%.0f", p / s }')
echo "enscript | ps2pdf: $pages pages in $wall s ($other pages/s)"
row "Print 10^5 lines: pages per second, against enscript and ps2pdf (PDF)" "$ours_per_second" \
  "$other ($pages pages in $wall s)" "$(ratio "$ours_per_second" "$other") x" ""
rm -f "$log" "$data/texttopdf.pdf" "$data/enscript.pdf"

echo "== printing a log with one long line ($runs runs each)"
long_mib=${LONG_LINE_MIB:-4}
# shellcheck disable=SC2086
bench/longlines.sh "$bin/bench/bench_print" "$measure" "$runs" $long_mib | tee "$data/longlines.txt"
if [ -n "${BASELINE_PRINT:-}" ]; then
  # shellcheck disable=SC2086
  bench/longlines.sh "$BASELINE_PRINT" "$measure" "$runs" $long_mib | tee "$data/longlines-baseline.txt"
fi
while read -r kind mib wall rss pages; do
  what="a line of $mib MiB of $([ "$kind" = nul ] && echo "NUL bytes" || echo "ordinary text")"
  against="" r=""
  if [ -f "$data/longlines-baseline.txt" ]; then
    read -r _ _ bwall brss _ < <(grep "^$kind $mib " "$data/longlines-baseline.txt")
    against="baseline $bwall s, $brss kB"
    r="$(ratio "$wall" "$bwall") x time, $(ratio "$rss" "$brss") x memory"
  fi
  row "Print $what ($pages pages): s, peak kB" "$wall s, $rss kB" "$against" "$r" ""
done <"$data/longlines.txt"

echo "== the real program's window while it prints, through a private print server"
if [ "$(id -u)" -eq 0 ]; then
  bench/printblock.sh "$bin/src/tavrino" "$bin/bench/bench_wmping" "$logs" | tee "$data/printblock.txt"
  while read -r kind longest pings; do
    what=$([ "$kind" = nul ] && echo "a line of 4 MiB of NUL bytes" || echo "$kind lines")
    row "Print $what: longest the window did not answer (ms)" "$longest" "$pings pings, one each 50 ms" \
      "" "about 50 ms: $(verdict "$longest" 60)"
  done <"$data/printblock.txt"
else
  row "Print: longest the window did not answer" "skipped" "needs root for the print server" "" ""
fi

machine="$(hostname), $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'), $(nproc) CPUs, $(free -g | awk '/^Mem:/ { print $2 }') GB"
{
  echo "# Tavrino benchmarks"
  echo
  echo "Machine: $machine"
  echo "Date: $(date -u '+%Y-%m-%d %H:%M UTC'); commit $(git rev-parse --short HEAD)"
  echo
  echo "| measure | Tavrino | against | ratio | target |"
  echo "|---|---|---|---|---|"
  printf '%s\n' "${rows[@]}"
} >bench/results/latest.md
echo
cat bench/results/latest.md
