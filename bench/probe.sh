#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Measures plugin_probe over every real module (zam-plugins in /usr/lib/vst3
# and the SDK's sample modules), one process per module, the programs
# interleaved round by round by bench/measure (medians of wall time):
#   1. against Ardour's VST 3 scanner describing the same module (its own
#      process per module, writing its cache file; target: at most 0.5 of its
#      time over all modules);
#   2. against bench/probe_floor.cpp, which only loads, instantiates,
#      initialises and queries, with the SDK's host classes and nothing of
#      ours (target: within 1.10 of its time over all modules);
#   3. plugin_probe --parameters against plugin_probe (target: at most 1.10
#      of its time over all modules).
# Prints one line per module (medians of the run times and of the per-round
# ratios) and the totals (sums of the per-module medians).
#
#   bash bench/probe.sh
#
# Ardour's scanner is a peer used for comparison only (`ardour` from Debian,
# scripts/setup.sh --tests; part 1 is skipped without it). Environment:
# BENCH_BUILD_DIR (default build-bench, a Release build configured and built
# here when needed), BENCH_SAMPLES_DIR (default build-bench-samples, from
# scripts/build-sdk-samples.sh), PROBE_ROUNDS (default 21).
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BENCH_BUILD_DIR:-$root/build-bench}"
samples="${BENCH_SAMPLES_DIR:-$root/build-bench-samples}"
rounds="${PROBE_ROUNDS:-21}"
sdk="$root/third_party/vst3sdk"
ardour_dir=/usr/lib/ardour7
ardour="$ardour_dir/ardour-vst3-scanner"

source "$root/bench/release_build.sh"
release_build "$build" plugin_probe
[[ -d "$samples/modules" ]] || bash "$root/scripts/build-sdk-samples.sh" "$samples" >&2
probe="$build/cli/plugin_probe"
bench="$build/bench"
mkdir -p "$bench"
measure="$bench/measure"
floor="$bench/probe_floor"
c++ -O2 -std=c++17 -Wall -Wextra -static -o "$measure" "$root/bench/measure.cpp" 2>/dev/null \
    || c++ -O2 -std=c++17 -Wall -Wextra -o "$measure" "$root/bench/measure.cpp"
c++ -O2 -std=c++17 -DRELEASE=1 -I"$sdk" -o "$floor" "$root/bench/probe_floor.cpp" \
    "$sdk/pluginterfaces/base/funknown.cpp" "$sdk/pluginterfaces/base/coreiids.cpp" \
    "$sdk/public.sdk/source/vst/vstinitiids.cpp" "$sdk/public.sdk/source/common/commoniids.cpp" \
    "$sdk/public.sdk/source/vst/hosting/hostclasses.cpp" "$sdk/public.sdk/source/vst/hosting/pluginterfacesupport.cpp" \
    "$sdk/public.sdk/source/common/memorystream.cpp" "$sdk/public.sdk/source/vst/utility/stringconvert.cpp" -ldl

work="$(mktemp -d "${TMPDIR:-/tmp}/probe-bench.XXXXXX")"
trap 'rm -rf "$work"' EXIT
modules=(/usr/lib/vst3/*.vst3 "$samples"/modules/*.vst3)
[[ -e "${modules[0]}" ]] || { echo "bench: no modules in /usr/lib/vst3 (scripts/setup.sh --tests)" >&2; exit 1; }

has_ardour=0
if [[ -x "$ardour" ]]; then
    has_ardour=1
    # Its libraries, and a home of its own for the cache files it writes.
    export LD_LIBRARY_PATH="$ardour_dir${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}"
    export HOME="$work/home"
    mkdir -p "$HOME"
fi
jobs="$work/jobs.tsv"
: >"$jobs"
for module in "${modules[@]}"; do
    name="$(basename "$module" .vst3)"
    printf '%s\tprobe\t%s\t%s\n' "$name" "$probe" "$module" >>"$jobs"
    printf '%s\tfloor\t%s\t%s\n' "$name" "$floor" "$module" >>"$jobs"
    printf '%s\tparameters\t%s\t--parameters\t%s\n' "$name" "$probe" "$module" >>"$jobs"
    ((has_ardour)) && printf '%s\tardour\t%s\t-q\t-f\t%s\n' "$name" "$ardour" "$module" >>"$jobs"
done
"$measure" "$rounds" 3 <"$jobs" >"$work/runs.tsv"

verdict() { awk -v value="$1" -v limit="$2" 'BEGIN { print (value <= limit ? "met" : "MISSED") }'; }
# The sums of the per-module medians (ms) of the two labels and their ratio.
totals() {
    awk -v num="$1" -v den="$2" -f "$root/bench/paired.awk" "$work/runs.tsv" | awk -F '\t' '
        $1 == "group" { num += $4; den += $5; failed += $9 }
        END { printf "%.2f\t%.2f\t%.3f\t%d\n", num, den, num / den, failed }'
}

echo "machine: $(nproc) cpus, $(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -1), kernel $(uname -r)"
echo "probe: $probe ($(git -C "$root" rev-parse --short HEAD 2>/dev/null || echo '?')), ${#modules[@]} modules, $rounds rounds"
echo "load average at start: $(cut -d' ' -f1-3 /proc/loadavg)"
echo
printf '%-26s %10s %10s %12s %10s %13s\n' module probe_ms floor_ms probe/floor ardour_ms probe/ardour
awk -v num=probe -v den=floor -f "$root/bench/paired.awk" "$work/runs.tsv" | grep '^group' | sort -t $'\t' -k2,2 \
    >"$work/floor.tsv"
if ((has_ardour)); then
    awk -v num=probe -v den=ardour -f "$root/bench/paired.awk" "$work/runs.tsv" | grep '^group' | sort -t $'\t' -k2,2 \
        >"$work/ardour.tsv"
else
    awk -F '\t' '{ print "group\t" $2 "\t-\t-\t-" }' "$work/floor.tsv" >"$work/ardour.tsv"
fi
join -t $'\t' -1 2 -2 2 -o 1.2,1.4,1.5,1.3,2.5,2.3 "$work/floor.tsv" "$work/ardour.tsv" |
    while IFS=$'\t' read -r name probe_ms floor_ms floor_ratio ardour_ms ardour_ratio; do
        printf '%-26s %10s %10s %12s %10s %13s\n' "$name" "$probe_ms" "$floor_ms" "$floor_ratio" "$ardour_ms" \
            "$ardour_ratio"
    done
echo
IFS=$'\t' read -r probe_total floor_total floor_ratio floor_failed < <(totals probe floor)
echo "all modules, one process each: probe ${probe_total} ms, floor ${floor_total} ms, ratio $floor_ratio," \
    "target <=1.10: $(verdict "$floor_ratio" 1.10)"
IFS=$'\t' read -r parameters_total plain_total parameters_ratio parameters_failed < <(totals parameters probe)
echo "all modules, one process each: probe --parameters ${parameters_total} ms, probe ${plain_total} ms," \
    "ratio $parameters_ratio, target <=1.10: $(verdict "$parameters_ratio" 1.10)"
if ((has_ardour)); then
    IFS=$'\t' read -r probe_total ardour_total ardour_ratio ardour_failed < <(totals probe ardour)
    echo "all modules, one process each: probe ${probe_total} ms, Ardour's scanner ${ardour_total} ms," \
        "ratio $ardour_ratio, target <=0.5: $(verdict "$ardour_ratio" 0.5)"
    awk -F '\t' '$6 != "-" { n++; if ($6 <= 0.5) within++ } END {
        printf "modules where the probe takes at most half of Ardour'"'"'s time: %d of %d\n", within, n }' \
        <(join -t $'\t' -1 2 -2 2 -o 1.2,1.4,1.5,1.3,2.5,2.3 "$work/floor.tsv" "$work/ardour.tsv")
    ((ardour_failed)) && echo "note: $ardour_failed runs ended with a non-zero status"
else
    echo "Ardour's scanner: not installed ($ardour), part 1 skipped"
fi
((floor_failed)) && echo "note: $floor_failed runs of the probe or the floor ended with a non-zero status"
((parameters_failed)) && echo "note: $parameters_failed runs of the probe or the probe --parameters ended with a non-zero status"
exit 0
