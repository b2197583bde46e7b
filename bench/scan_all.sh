#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Measures plugin_scan_all over every real module (zam-plugins in
# /usr/lib/vst3, plus the SDK's sample modules when BENCH_SAMPLES_DIR names
# their build) with --jobs equal to the number of processors, against the
# sequential loop of single plugin_scanner runs over the same modules, and
# against plugin_scan_all --jobs 1. The three are interleaved round by round;
# medians are reported.
#
# The ideal parallel time is the longer of the longest single scan and the
# loop's time over the processors; the target is at least 0.8 of the ideal
# speed-up (ideal time / parallel time >= 0.8).
#
#   bash bench/scan_all.sh
#
# Environment: SCAN_ALL_BUILD_DIR (default build-bench-scan-all: a Release
# build, configured and built here when needed), BENCH_SAMPLES_DIR (output of
# scripts/build-sdk-samples.sh; unset: zam-plugins only), SCAN_ALL_ROUNDS
# (default 21), SCAN_ALL_JOBS (default: nproc), SCAN_ALL_REPEAT (default 1:
# the list of modules given this many times over, for a workload that one
# slow module does not dominate), SCAN_ALL_CACHE (1: also plugin_scan_all
# --cache --rescan, which scans every module as the plain run does but starts
# the longest first by the durations the cache kept from the run before).
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${SCAN_ALL_BUILD_DIR:-$root/build-bench-scan-all}"
rounds="${SCAN_ALL_ROUNDS:-21}"
cpus="${SCAN_ALL_JOBS:-$(nproc)}"

modules=(/usr/lib/vst3/*.vst3)
[[ -e "${modules[0]}" ]] || { echo "bench: no modules in /usr/lib/vst3 (scripts/setup.sh --tests)" >&2; exit 1; }
if [[ -n "${BENCH_SAMPLES_DIR:-}" ]]; then
    modules+=("$BENCH_SAMPLES_DIR"/modules/*.vst3)
fi
distinct=${#modules[@]}
once=("${modules[@]}")
for ((i = 1; i < ${SCAN_ALL_REPEAT:-1}; i++)); do
    modules+=("${once[@]}")
done

source "$root/bench/release_build.sh"
release_build "$build" plugin_scanner plugin_scan_module plugin_scan_all
scanner="$build/cli/plugin_scanner"
scan_all="$build/cli/plugin_scan_all"

work="$(mktemp -d "${TMPDIR:-/tmp}/scan-all-bench.XXXXXX")"
trap 'rm -rf "$work"' EXIT

now_us() { local t=${EPOCHREALTIME/./}; echo "$t"; }

# One sequential loop; appends each module's time to its own file.
run_loop() {
    local start total=0 i
    for i in "${!modules[@]}"; do
        start=$(now_us)
        "$scanner" "${modules[$i]}" >/dev/null 2>&1
        echo $(( $(now_us) - start )) >>"$work/module.$i"
    done
}

run_scan_all() {
    local jobs="$1" start lines
    shift
    start=$(now_us)
    "$scan_all" --jobs "$jobs" "$@" -- "${modules[@]}" >"$work/out.jsonl" 2>/dev/null
    echo $(( $(now_us) - start ))
    lines=$(grep -c '"status":"ok"' "$work/out.jsonl" || true)
    if [[ "$lines" != "${#modules[@]}" ]]; then
        echo "bench: plugin_scan_all --jobs $jobs gave $lines ok lines of ${#modules[@]}" >&2
        exit 1
    fi
}

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
ms() { awk -v us="$1" 'BEGIN { printf "%.1f", us / 1000 }'; }

# One warm-up round, not recorded.
run_loop; rm -f "$work"/module.*
run_scan_all 1 >/dev/null
run_scan_all "$cpus" >/dev/null
with_cache=(--cache "$work/cache" --rescan)
[[ "${SCAN_ALL_CACHE:-0}" == 1 ]] && run_scan_all "$cpus" "${with_cache[@]}" >/dev/null

for ((round = 0; round < rounds; round++)); do
    # Alternate which one goes first, so that none always runs on a warmer cache.
    if ((round % 2 == 0)); then
        start=$(now_us); run_loop; echo $(( $(now_us) - start )) >>"$work/loop"
        run_scan_all 1 >>"$work/jobs1"
        run_scan_all "$cpus" >>"$work/jobsN"
        [[ "${SCAN_ALL_CACHE:-0}" == 1 ]] && run_scan_all "$cpus" "${with_cache[@]}" >>"$work/cached"
    else
        [[ "${SCAN_ALL_CACHE:-0}" == 1 ]] && run_scan_all "$cpus" "${with_cache[@]}" >>"$work/cached"
        run_scan_all "$cpus" >>"$work/jobsN"
        run_scan_all 1 >>"$work/jobs1"
        start=$(now_us); run_loop; echo $(( $(now_us) - start )) >>"$work/loop"
    fi
done

loop=$(median <"$work/loop")
jobs1=$(median <"$work/jobs1")
jobsN=$(median <"$work/jobsN")
longest=0
longest_module=""
for i in "${!modules[@]}"; do
    m=$(median <"$work/module.$i")
    if awk -v a="$m" -v b="$longest" 'BEGIN { exit !(a > b) }'; then
        longest=$m
        longest_module=${modules[$i]}
    fi
done
# What starting the scans in list order allows at best: each scan, with its
# median time, goes to the first of the $cpus slots to come free.
list_order=$(for i in "${!modules[@]}"; do median <"$work/module.$i"; done | awk -v cpus="$cpus" '
    { best = 1; for (k = 2; k <= cpus; k++) if (free[k] < free[best]) best = k; free[best] += $1 }
    END { span = 0; for (k = 1; k <= cpus; k++) if (free[k] > span) span = free[k]; print span }')
ideal=$(awk -v loop="$loop" -v longest="$longest" -v cpus="$cpus" \
    'BEGIN { ideal = loop / cpus; if (longest > ideal) ideal = longest; print ideal }')
fraction=$(awk -v ideal="$ideal" -v actual="$jobsN" 'BEGIN { printf "%.2f", ideal / actual }')

echo "machine: $(nproc) cpus, $(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -1), load $(cut -d' ' -f1-3 /proc/loadavg)"
echo "modules: ${#modules[@]} ($distinct distinct); rounds: $rounds (medians); jobs: $cpus"
echo "sequential loop of plugin_scanner: $(ms "$loop") ms"
echo "plugin_scan_all --jobs 1:          $(ms "$jobs1") ms"
echo "plugin_scan_all --jobs $cpus:         $(ms "$jobsN") ms"
echo "longest single scan: $(ms "$longest") ms ($longest_module)"
echo "ideal parallel time: $(ms "$ideal") ms; speed-up over the loop $(awk -v a="$loop" -v b="$jobsN" 'BEGIN { printf "%.2f", a / b }')," \
    "ideal $(awk -v a="$loop" -v b="$ideal" 'BEGIN { printf "%.2f", a / b }')"
echo "list-order schedule of the single-scan medians: $(ms "$list_order") ms;" \
    "fraction of it reached: $(awk -v a="$list_order" -v b="$jobsN" 'BEGIN { printf "%.2f", a / b }')"
echo "fraction of the ideal speed-up: $fraction (target >= 0.8: $(awk -v f="$fraction" 'BEGIN { print (f >= 0.8 ? "met" : "MISSED") }'))"
if [[ "${SCAN_ALL_CACHE:-0}" == 1 ]]; then
    cached=$(median <"$work/cached")
    cached_fraction=$(awk -v ideal="$ideal" -v actual="$cached" 'BEGIN { printf "%.2f", ideal / actual }')
    echo "plugin_scan_all --jobs $cpus --cache --rescan (longest first): $(ms "$cached") ms;" \
        "fraction of the ideal speed-up: $cached_fraction" \
        "(target >= 0.85: $(awk -v f="$cached_fraction" 'BEGIN { print (f >= 0.85 ? "met" : "MISSED") }'))"
fi
