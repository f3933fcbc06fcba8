#!/usr/bin/env bash
# bench/cli_against.sh BASE_BUILD BUILD [RUNS]: tavrino-cli of two builds (say, of main and of a
# branch) over the same logs of 10^6 session blocks, one command after the other in each build,
# so that both meet the same load; medians of RUNS runs (5 when not given) of wall time and peak
# resident memory as bench_measure counts them, against cat of the same file from the page
# cache. check runs on the dated log alone: in the log of identical sessions every two share
# time, and check names each such pair. Prints a Markdown table.
#   bench/cli_against.sh /tmp/main/build-bench build-bench
set -euo pipefail
base=$(cd "$1" && pwd)
build=$(cd "$2" && pwd)
runs=${3:-5}
measure=$build/bench/bench_measure
logs=$build/bench/bench_logs
data=${DATA:-$build/data}
mkdir -p "$data"
export LC_ALL=C.UTF-8 TZ=Europe/Berlin

median() { sort -g | awk '{ v[NR] = $1 } END { if (NR) print v[int((NR + 1) / 2)]; else print "nan" }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.1f", a / b; else print "nan" }'; }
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

echo "| command | log | base s | base kB | s | kB | cat s | ratio to cat |"
echo "|---|---|---|---|---|---|---|---|"
for kind in same dated; do
  log=$data/against-$kind.job
  if [ $kind = same ]; then
    "$logs" generate "$log" 1000000 >/dev/null
  else
    "$logs" generate-dated "$log" 1000000 >/dev/null
  fi
  cat "$log" >/dev/null # warm the cache
  read -r cat_wall _ < <(measured sh -c 'cat "$1" >/dev/null' sh "$log")
  commands=("report --by day" "report --by month --format csv" "report --by session --format csv"
    "report --format ics")
  [ $kind = dated ] && commands+=("check")
  for command in "${commands[@]}"; do
    # shellcheck disable=SC2086
    read -r base_wall base_rss < <(measured "$base/src/tavrino-cli" $command "$log")
    # shellcheck disable=SC2086
    read -r wall rss < <(measured "$build/src/tavrino-cli" $command "$log")
    echo "| $command | $kind | $base_wall | $base_rss | $wall | $rss | $cat_wall | $(ratio "$wall" "$cat_wall") x |"
  done
  rm -f "$log"
done
echo
echo "Machine: $(hostname), $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'), $(nproc) CPUs; load average $(cut -d' ' -f1-3 /proc/loadavg) after the runs"
