#!/usr/bin/env bash
# Peak memory of plugin_scan_all as the number of modules grows. A stand-in
# scanner (bench/stand_in_scanner.c) does the work of each scan, so that only
# plugin_scan_all is measured:
#   1. quick: N modules whose scans print "[]" at once, N = 100, 1,000, 10,000;
#   2. held:  a first module whose scan takes 3 s, then N modules whose scans
#      each write 1 MiB of control characters to stderr (a line of about
#      6 MiB once escaped) and must wait for the first: N = 30, 300, 3,000.
# For each: the median over the rounds of the peak resident memory of
# plugin_scan_all (ru_maxrss from wait4, bench/measure.cpp) and of its wall
# time, with --jobs equal to the number of processors.
#
#   bash bench/scan_all_memory.sh
#
# Environment: SCAN_ALL_BUILD_DIR (default build-bench-scan-all: a Release
# build, configured and built here when needed), SCAN_ALL_MEMORY_ROUNDS
# (default 3), SCAN_ALL_JOBS (default: nproc), SCAN_ALL_MEMORY_QUICK and
# SCAN_ALL_MEMORY_HELD (the module counts, default "100 1000 10000" and
# "30 300 3000"; smaller ones for a build without the budget, which holds
# every waiting line: about 12 MiB each).
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${SCAN_ALL_BUILD_DIR:-$root/build-bench-scan-all}"
rounds="${SCAN_ALL_MEMORY_ROUNDS:-3}"
jobs="${SCAN_ALL_JOBS:-$(nproc)}"
quick="${SCAN_ALL_MEMORY_QUICK:-100 1000 10000}"
held="${SCAN_ALL_MEMORY_HELD:-30 300 3000}"

source "$root/bench/release_build.sh"
release_build "$build" plugin_scan_module plugin_scan_all
scan_all="$build/cli/plugin_scan_all"

work="$(mktemp -d "${TMPDIR:-/tmp}/scan-all-memory.XXXXXX")"
trap 'rm -rf "$work"' EXIT
cc -O2 -std=c11 -Wall -Wextra -o "$work/stand_in" "$root/bench/stand_in_scanner.c"
c++ -O2 -std=c++17 -Wall -Wextra -static -o "$work/measure" "$root/bench/measure.cpp" 2>/dev/null \
    || c++ -O2 -std=c++17 -Wall -Wextra -o "$work/measure" "$root/bench/measure.cpp"

# One command line per workload: GROUP <tab> LABEL <tab> PROGRAM <tab> ARG...
command_line() {
    local label="$1" first="$2" prefix="$3" count="$4" i
    printf 'memory\t%s\t%s\t--jobs=%s\t--timeout=60\t--scanner=%s\t--' "$label" "$scan_all" "$jobs" "$work/stand_in"
    [[ -n "$first" ]] && printf '\t%s' "$first"
    for ((i = 0; i < count; i++)); do
        printf '\t%s-%05d.vst3' "$prefix" "$i"
    done
    printf '\n'
}
{
    for n in $quick; do command_line "quick-$n" "" quick "$n"; done
    for n in $held; do command_line "held-$n" slow-first.vst3 flood "$n"; done
} >"$work/jobs.tsv"

"$work/measure" "$rounds" 0 <"$work/jobs.tsv" >"$work/runs.tsv"

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
echo "machine: $(nproc) cpus, $(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -1), load $(cut -d' ' -f1-3 /proc/loadavg)"
echo "plugin_scan_all: $scan_all; jobs: $jobs; rounds: $rounds (medians)"
printf '%-12s %10s %14s %12s\n' workload modules "peak RSS KiB" "wall ms"
for label in $(printf 'quick-%s ' $quick) $(printf 'held-%s ' $held); do
    count="${label#*-}"
    [[ "$label" == held-* ]] && count=$((count + 1))
    rss=$(awk -F'\t' -v l="$label" '$2 == l { print $5 }' "$work/runs.tsv" | median)
    wall=$(awk -F'\t' -v l="$label" '$2 == l { print $4 / 1e6 }' "$work/runs.tsv" | median)
    failed=$(awk -F'\t' -v l="$label" '$2 == l && $6 != 0' "$work/runs.tsv" | wc -l)
    printf '%-12s %10s %14s %12.0f%s\n' "$label" "$count" "$rss" "$wall" "$([[ $failed != 0 ]] && echo "  ($failed runs with a non-zero status)")"
done
