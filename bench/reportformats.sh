#!/usr/bin/env bash
# bench/reportformats.sh BUILD_DIR [RUNS]: times tavrino-cli's page (html) and spreadsheet
# (ods) reports against the CSV of the same report, over logs of 10^5 and 10^6 session blocks
# (one every 18 minutes from 2001, so by day there are thousands of rows), with their peak
# resident memory as bench_measure counts it (medians of RUNS runs, 5 when not given). The
# target: within 2x the CSV's time, in memory that does not grow with the sessions. Writes
# bench/results/reportformats.md. The logs go to $DATA (a folder of BUILD_DIR when not set).
#   bench/reportformats.sh build-bench
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(cd "$1" && pwd)
runs=${2:-5}
cli=$build/src/tavrino-cli
measure=$build/bench/bench_measure
logs=$build/bench/bench_logs
data=${DATA:-$build/data}
mkdir -p "$data" bench/results
export LC_ALL=C.UTF-8 TZ=Europe/Berlin TMPDIR=$data

median() { sort -g | awk '{ v[NR] = $1 } END { if (NR) print v[int((NR + 1) / 2)]; else print "nan" }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "nan" }'; }
verdict() { awk -v v="$1" -v l="$2" 'BEGIN { print (v <= l) ? "met" : "MISSED" }'; }
# measured COMMAND...: "wall_median maxrss_median" over the runs, the output thrown away.
measured() {
  local walls=() rss=() line
  for _ in $(seq "$runs"); do
    "$measure" "$@" >/dev/null 2>"$data/measure.err" || { cat "$data/measure.err" >&2; return 1; }
    line=$(grep '^wall=' "$data/measure.err")
    walls+=("$(sed -E 's/.*wall=([^ ]+).*/\1/' <<<"$line")")
    rss+=("$(sed -E 's/.*maxrss_kb=([^ ]+).*/\1/' <<<"$line")")
  done
  echo "$(printf '%s\n' "${walls[@]}" | median) $(printf '%s\n' "${rss[@]}" | median)"
}

rows=()
for exponent in 5 6; do
  blocks=$((10 ** exponent))
  log=$data/formats-$exponent.job
  "$logs" generate-dated "$log" "$blocks" >/dev/null
  size_mb=$(du -m --apparent-size "$log" | cut -f1)
  cat "$log" >/dev/null # warm the cache
  for by in session day month; do
    read -r csv_wall csv_rss < <(measured "$cli" report --by $by --format csv "$log")
    rows+=("| --by $by --format csv | 10^$exponent ($size_mb MB) | $csv_wall | | | $csv_rss |")
    for format in html ods; do
      read -r wall rss < <(measured "$cli" report --by $by --format $format "$log")
      r=$(ratio "$wall" "$csv_wall")
      rows+=("| --by $by --format $format | 10^$exponent ($size_mb MB) | $wall | $r x | $(verdict "$r" 2) | $rss |")
      echo "--by $by --format $format, 10^$exponent: $wall s ($r x csv $csv_wall s), $rss kB"
    done
  done
  # The sizes of what they write, once.
  for format in csv html ods; do
    bytes=$("$cli" report --by session --format $format "$log" | wc -c)
    rows+=("| --by session --format $format: output | 10^$exponent | $bytes bytes | | | |")
  done
  rm -f "$log"
done

machine="$(hostname), $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'), $(nproc) CPUs"
{
  echo "# tavrino-cli's page and spreadsheet against its CSV"
  echo
  echo "bench/reportformats.sh, a Release build, TZ=Europe/Berlin, logs of one block every"
  echo "18 minutes from 2001 read from the page cache, output thrown away; wall time and peak"
  echo "resident memory as bench_measure counts them, medians of $runs runs. Target: html and"
  echo "ods within 2 x the CSV of the same grouping, memory that does not grow with the log."
  echo
  echo "Machine: $machine; load average $(cut -d' ' -f1-3 /proc/loadavg) while it ran"
  echo "Date: $(date -u '+%Y-%m-%d %H:%M UTC'); commit $(git rev-parse --short HEAD)"
  echo
  echo "| command | log | s | against csv | within 2 x | peak kB |"
  echo "|---|---|---|---|---|---|"
  printf '%s\n' "${rows[@]}"
} >bench/results/reportformats.md
cat bench/results/reportformats.md
