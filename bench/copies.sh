#!/usr/bin/env bash
# bench/copies.sh BUILD_DIR [RUNS]: what a conflict copy costs tavrino-cli. A log of 10^5
# session blocks alone, and beside a conflict copy of it that holds one more: report and check
# over the folder, and merge of the copy into the log (on a fresh copy of the log each run),
# wall time and peak resident memory as bench_measure counts them, medians of RUNS runs (5 when
# not given). Writes the table to bench/results/copies.md; the logs go to $DATA (a folder of
# BUILD_DIR when not set) and are removed again.
#   bench/copies.sh build-bench
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(cd "$1" && pwd)
runs=${2:-5}
cli=$build/src/tavrino-cli
measure=$build/bench/bench_measure
logs=$build/bench/bench_logs
data=${DATA:-$build/data}/copies
rm -rf "$data"
mkdir -p "$data/alone" "$data/copied" bench/results
trap 'rm -rf "$data"' EXIT
export LC_ALL=C.UTF-8 TZ=Europe/Berlin

median() { sort -g | awk '{ v[NR] = $1 } END { if (NR) print v[int((NR + 1) / 2)]; else print "nan" }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.1f", a / b; else print "nan" }'; }
# measured BEFORE COMMAND...: "wall_median maxrss_median" over the runs; BEFORE (a shell
# command, or :) runs untimed before each run. The exit status of COMMAND is not judged: check
# exits 1 while a copy holds a session.
measured() {
  local before=$1 walls=() rss=() line
  shift
  for _ in $(seq "$runs"); do
    sh -c "$before"
    "$measure" "$@" >/dev/null 2>"$data/measure.err" || true
    line=$(grep '^wall=' "$data/measure.err") || { cat "$data/measure.err" >&2; return 1; }
    walls+=("$(sed -E 's/.*wall=([^ ]+).*/\1/' <<<"$line")")
    rss+=("$(sed -E 's/.*maxrss_kb=([^ ]+).*/\1/' <<<"$line")")
  done
  echo "$(printf '%s\n' "${walls[@]}" | median) $(printf '%s\n' "${rss[@]}" | median)"
}

log=$data/alone/harbor.job
"$logs" generate-dated "$log" 100000 >/dev/null
cp "$log" "$data/copied/harbor.job"
copy=$data/copied/harbor.sync-conflict-20240306-151002-ABCDEFG.job
cp "$log" "$copy"
"$cli" add "$copy" --start "2030-01-01 09:00" --stop "2030-01-01 10:00" >/dev/null
cp "$data/copied/harbor.job" "$data/pristine.job"
cat "$data"/*/*.job >/dev/null # warm the cache

rows=()
for command in "report --by job" "check"; do
  # shellcheck disable=SC2086
  read -r alone_wall alone_rss < <(measured : "$cli" $command "$data/alone")
  # shellcheck disable=SC2086
  read -r copied_wall copied_rss < <(measured : "$cli" $command "$data/copied")
  rows+=("| $command | $alone_wall s, $alone_rss kB | $copied_wall s, $copied_rss kB | $(ratio "$copied_wall" "$alone_wall") x | $(ratio "$copied_rss" "$alone_rss") x |")
  echo "$command: alone $alone_wall s $alone_rss kB; beside a copy $copied_wall s $copied_rss kB"
done
read -r merge_wall merge_rss < <(measured "cp '$data/pristine.job' '$data/copied/harbor.job'" \
  "$cli" merge "$data/copied/harbor.job" "$copy")
rows+=("| merge (one session to add) | | $merge_wall s, $merge_rss kB | | |")
echo "merge: $merge_wall s $merge_rss kB"

machine="$(hostname), $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'), $(nproc) CPUs"
{
  echo "# tavrino-cli beside a conflict copy"
  echo
  echo "bench/copies.sh, a Release build, TZ=Europe/Berlin, logs read from the page cache: a"
  echo "log of 10^5 blocks alone, and beside a conflict copy of it with one block more; wall"
  echo "time and peak resident memory as bench_measure counts them, medians of $runs runs."
  echo
  echo "Machine: $machine; load average $(cut -d' ' -f1-3 /proc/loadavg) while it ran"
  echo "Date: $(date -u '+%Y-%m-%d %H:%M UTC'); commit $(git rev-parse --short HEAD)"
  echo
  echo "| command | the log alone | the log and its copy | time | memory |"
  echo "|---|---|---|---|---|"
  printf '%s\n' "${rows[@]}"
} >bench/results/copies.md
cat bench/results/copies.md
