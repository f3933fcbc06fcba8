#!/usr/bin/env bash
# bench/longlines.sh BENCH_PRINT BENCH_MEASURE RUNS MIB...: prints, RUNS times each, a log whose
# one long line holds MIB MiB of NUL bytes, and one whose long line holds MIB MiB of ordinary
# text, to a PDF file with BENCH_PRINT under BENCH_MEASURE. Prints one line per log:
#   KIND MIB WALL_MEDIAN_S MAXRSS_MEDIAN_KB PAGES
set -euo pipefail
print=$1 measure=$2 runs=$3
shift 3
data=$(mktemp -d)
trap 'rm -rf "$data"' EXIT
export QT_QPA_PLATFORM=offscreen
median() { sort -g | awk '{ v[NR] = $1 } END { if (NR) print v[int((NR + 1) / 2)]; else print "nan" }'; }
header() { printf '               WORK LOG FOR PROJECT DEFINED BY FILE\r\n/bench/long.job\r\n\r\n'; }
# The log ends in a total line, as every log does, so that the program itself can pick it too.
total() { printf '                    Total job time:        1 hours,     7 minutes\r\n'; }
for mib in "$@"; do
  { header; printf 'before'; head -c "${mib}M" /dev/zero; printf 'after\r\n'; total; } >"$data/nul.job"
  { header
    # yes and tr end on a closed pipe once head has its bytes.
    yes 'The quick brown fox jumps over the lazy dog.' | tr '\n' ' ' | head -c "${mib}M" || true
    printf '\r\n'; total; } >"$data/text.job"
  for kind in nul text; do
    walls=() rss=() pages=0
    for _ in $(seq "$runs"); do
      out=$("$measure" "$print" "$data/$kind.job" "$data/out.pdf" 2>"$data/err") ||
        { cat "$data/err" >&2; exit 1; }
      walls+=("$(sed -nE 's/.*wall=([0-9.]+).*/\1/p' "$data/err")")
      rss+=("$(sed -nE 's/.*maxrss_kb=([0-9]+).*/\1/p' "$data/err")")
      pages=$(sed -E 's/.*pages=([0-9]+).*/\1/' <<<"$out")
    done
    echo "$kind $mib $(printf '%s\n' "${walls[@]}" | median) $(printf '%s\n' "${rss[@]}" | median) $pages"
  done
done
