#!/usr/bin/env bash
# bench/cli.sh BUILD_DIR [RUNS]: times tavrino-cli's report and check over logs of 10^5 and
# 10^6 session blocks against cat of the same file, with their peak resident memory, as
# bench_measure counts them (medians of RUNS runs, 5 when not given). Writes the table to
# bench/results/cli.md. The logs go to $DATA (a folder of BUILD_DIR when not set) and are
# removed again; a 10^6-block log takes about 270 MB.
#   bench/cli.sh build-bench
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(cd "$1" && pwd)
runs=${2:-5}
cli=$build/src/tavrino-cli
measure=$build/bench/bench_measure
logs=$build/bench/bench_logs
data=${DATA:-$build/data}
mkdir -p "$data" bench/results
export LC_ALL=C.UTF-8 TZ=Europe/Berlin

median() { sort -g | awk '{ v[NR] = $1 } END { if (NR) print v[int((NR + 1) / 2)]; else print "nan" }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.1f", a / b; else print "nan" }'; }
# measured COMMAND...: "wall_median maxrss_median" over the runs, the output thrown away.
measured() {
  local walls=() rss=() line status
  for _ in $(seq "$runs"); do
    status=0
    "$measure" "$@" >/dev/null 2>"$data/measure.err" || status=$?
    # check's status 1 is a finding: the generated sessions overlap (all on one day) or start
    # in the spring gap, and check names them all, which is part of the work measured.
    if [ "$status" -ne 0 ] && ! { [ "$status" -eq 1 ] && [ "${2:-}" = check ]; }; then
      cat "$data/measure.err" >&2
      return 1
    fi
    line=$(grep '^wall=' "$data/measure.err")
    walls+=("$(sed -E 's/.*wall=([^ ]+).*/\1/' <<<"$line")")
    rss+=("$(sed -E 's/.*maxrss_kb=([^ ]+).*/\1/' <<<"$line")")
  done
  echo "$(printf '%s\n' "${walls[@]}" | median) $(printf '%s\n' "${rss[@]}" | median)"
}

rows=()
for kind in same dated; do
  for exponent in 5 6; do
    blocks=$((10 ** exponent))
    log=$data/cli-$kind-$exponent.job
    if [ $kind = same ]; then
      "$logs" generate "$log" "$blocks" >/dev/null
      what="10^$exponent blocks, all on one day"
    else
      "$logs" generate-dated "$log" "$blocks" >/dev/null
      what="10^$exponent blocks, one every 18 minutes from 2001"
    fi
    size_mb=$(du -m --apparent-size "$log" | cut -f1)
    cat "$log" >/dev/null # warm the cache
    read -r cat_wall _ < <(measured sh -c 'cat "$1" >/dev/null' sh "$log")
    for command in "report --by day" "report --by month --format csv" \
      "report --by session --format csv" "report --format ics" "check"; do
      # shellcheck disable=SC2086
      read -r wall rss < <(measured "$cli" $command "$log")
      rows+=("| $command | $what ($size_mb MB) | $wall | cat $cat_wall | $(ratio "$wall" "$cat_wall") x | $rss |")
      echo "$command, $what: $wall s, $rss kB (cat $cat_wall s)"
    done
    rm -f "$log"
  done
done

machine="$(hostname), $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'), $(nproc) CPUs"
{
  echo "# tavrino-cli over large logs"
  echo
  echo "bench/cli.sh, a Release build, TZ=Europe/Berlin, logs read from the page cache; wall"
  echo "time and peak resident memory as bench_measure counts them, medians of $runs runs."
  echo
  echo "Machine: $machine; load average $(cut -d' ' -f1-3 /proc/loadavg) while it ran"
  echo "Date: $(date -u '+%Y-%m-%d %H:%M UTC'); commit $(git rev-parse --short HEAD)"
  echo
  echo "| command | log | s | against | ratio | peak kB |"
  echo "|---|---|---|---|---|---|"
  printf '%s\n' "${rows[@]}"
} >bench/results/cli.md
cat bench/results/cli.md
