#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Measures plugin_scanner against the floor program (bench/floor.c: the least
# any scanner does for one module) and against the SDK's moduleinfotool:
#   1. instructions per scan (callgrind) on a one-class module, mda-vst3 and a
#      zam-plugins module;
#   2. wall time and peak memory of scanning every real module, one process
#      each, the programs interleaved run by run;
#   3. `plugin_scanner --list` over a generated tree of 10,000 bundles against
#      `find ... -mindepth 1 -name '*.vst3' -prune` over the same directories;
#   4. plugin_scan_all against its own sequential run.
# Prints one table per measurement. Takes about a minute on 16 cpus.
#
#   bash bench/run.sh
#
# Environment: BENCH_BUILD_DIR (default build-bench: the Release build of the
# scanner, configured and built here if needed; the bench programs and the
# callgrind profiles go to its bench/ folder), BENCH_SAMPLES_DIR (default
# build-bench-samples: the SDK's samples and moduleinfotool, built by
# scripts/build-sdk-samples.sh), BENCH_SCANNER (a plugin_scanner to measure
# instead of the one built here, e.g. a build of a proposed change),
# BENCH_ROUNDS (default 41), BENCH_LIST_ROUNDS (default 21), BENCH_SCAN_ALL_ROUNDS
# (default 11).
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BENCH_BUILD_DIR:-$root/build-bench}"
samples="${BENCH_SAMPLES_DIR:-$root/build-bench-samples}"
rounds="${BENCH_ROUNDS:-41}"
list_rounds="${BENCH_LIST_ROUNDS:-21}"
scan_all_rounds="${BENCH_SCAN_ALL_ROUNDS:-11}"
zam_dir=/usr/lib/vst3

for tool in valgrind cc c++ cmake; do
    command -v "$tool" >/dev/null || { echo "bench: $tool is missing (scripts/setup.sh --tests)" >&2; exit 1; }
done
if ! compgen -G "$zam_dir/Zam*.vst3" >/dev/null; then
    echo "bench: no zam-plugins modules in $zam_dir (scripts/setup.sh --tests)" >&2
    exit 1
fi

# --- Build ------------------------------------------------------------------
source "$root/bench/release_build.sh"
release_build "$build" plugin_scanner plugin_scan_module plugin_scan_all
bash "$root/scripts/build-sdk-samples.sh" "$samples" >&2

scanner="${BENCH_SCANNER:-$build/cli/plugin_scanner}"
scan_all="$build/cli/plugin_scan_all"  # built next to plugin_scanner, its default scanner
moduleinfotool="$samples/bin/moduleinfotool"
bench="$build/bench"
mkdir -p "$bench/callgrind"
cc -O2 -std=c11 -Wall -Wextra -o "$bench/floor" "$root/bench/floor.c"
# Static where the toolchain allows: a child's peak memory can be no lower
# than the harness's own, so the harness stays as small as it can.
c++ -O2 -std=c++17 -Wall -Wextra -static -o "$bench/measure" "$root/bench/measure.cpp" 2>/dev/null \
    || c++ -O2 -std=c++17 -Wall -Wextra -o "$bench/measure" "$root/bench/measure.cpp"
floor="$bench/floor"
measure="$bench/measure"

work="$(mktemp -d "${TMPDIR:-/tmp}/plugin-scanner-bench.XXXXXX")"
trap 'rm -rf "$work"' EXIT

one_class="$samples/modules/syncdelay.vst3"
mda="$samples/modules/mda-vst3.vst3"
zam="$zam_dir/ZamComp.vst3"
zam_modules=("$zam_dir"/*.vst3)
sample_modules=("$samples"/modules/*.vst3)

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }
verdict() { awk -v value="$1" -v limit="$2" 'BEGIN { print (value <= limit ? "met" : "MISSED") }'; }
audio_classes() { "$scanner" "$1" 2>/dev/null | grep -o '"uid":' | wc -l; }

echo "machine: $(nproc) cpus, $(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -1), kernel $(uname -r)"
echo "scanner: $scanner ($(git -C "$root" rev-parse --short HEAD 2>/dev/null || echo '?'))"
echo "load average at start: $(cut -d' ' -f1-3 /proc/loadavg) (other work on the machine adds noise to wall times)"
echo

# --- 1. Instructions per scan ----------------------------------------------------
# A clean environment, so the counts do not depend on the caller's shell.
instructions() {  # name module program [args...] -> total Ir
    local name="$1" module="$2"
    shift 2
    local out="$bench/callgrind/$name.$(basename "$module" .vst3).out"
    env -i PATH=/usr/bin:/bin valgrind --tool=callgrind --callgrind-out-file="$out" "$@" "$module" \
        >/dev/null 2>"$out.log" || { echo "bench: callgrind run failed: $*" >&2; cat "$out.log" >&2; exit 1; }
    awk '/^(summary|totals):/ { print $2; exit }' "$out"
}

echo "1. Instructions per scan (valgrind --tool=callgrind, Ir; profiles in $bench/callgrind)"
printf '%-16s %7s %12s %12s %15s %14s %9s %15s %9s\n' module classes floor scanner moduleinfotool \
    scanner/floor target "scanner/peer" target
for module in "$one_class" "$zam" "$mda"; do
    name="$(basename "$module" .vst3)"
    floor_ir="$(instructions floor "$module" "$floor")"
    scanner_ir="$(instructions plugin_scanner "$module" "$scanner")"
    peer_ir="$(instructions moduleinfotool "$module" "$moduleinfotool" -create -version 1.0.0 -path)"
    audio="$(audio_classes "$module")"
    if [[ "$module" == "$mda" ]]; then floor_limit=1.4; peer_limit=0.7; else floor_limit=1.05; peer_limit=-; fi
    to_floor="$(ratio "$scanner_ir" "$floor_ir")"
    to_peer="$(ratio "$scanner_ir" "$peer_ir")"
    peer_verdict=-
    [[ "$peer_limit" != - ]] && peer_verdict="<=$peer_limit $(verdict "$to_peer" "$peer_limit")"
    printf '%-16s %7s %12s %12s %15s %14s %9s %15s %9s\n' "$name" "$audio" "$floor_ir" "$scanner_ir" "$peer_ir" \
        "$to_floor" "<=$floor_limit $(verdict "$to_floor" "$floor_limit")" "$to_peer" "$peer_verdict"
done
echo "(classes: audio processor classes in the report; the floor reads every class of the factory)"
echo

# --- 2. Wall time and peak memory, every real module, one process each ---------------------
jobs="$work/scan-jobs.tsv"
: >"$jobs"
declare -A module_path
for module in "${zam_modules[@]}" "${sample_modules[@]}"; do
    name="$(basename "$module" .vst3)"
    module_path[$name]="$module"
    printf '%s\tscanner\t%s\t%s\n' "$name" "$scanner" "$module" >>"$jobs"
    printf '%s\tfloor\t%s\t%s\n' "$name" "$floor" "$module" >>"$jobs"
    printf '%s\tmoduleinfotool\t%s\t-create\t-version\t1.0.0\t-path\t%s\n' "$name" "$moduleinfotool" "$module" >>"$jobs"
done
"$measure" "$rounds" 3 <"$jobs" >"$work/scan-runs.tsv"
awk -v num=scanner -v den=floor -f "$root/bench/paired.awk" "$work/scan-runs.tsv" >"$work/scan-floor.tsv"
awk -v num=scanner -v den=moduleinfotool -f "$root/bench/paired.awk" "$work/scan-runs.tsv" >"$work/scan-peer.tsv"

echo "2. Wall time and peak memory per module, one process each, $rounds interleaved rounds (medians)"
printf '%-26s %10s %9s %9s %12s %12s %10s %12s\n' module scanner_ms floor_ms "wall ratio" scanner_KiB floor_KiB \
    "KiB above" "vs peer"
join -t $'\t' -1 2 -2 2 -o 1.2,1.3,1.4,1.5,1.6,1.7,1.8,1.9,2.3 \
    <(grep '^group' "$work/scan-floor.tsv" | sort -t $'\t' -k2,2) \
    <(grep '^group' "$work/scan-peer.tsv" | sort -t $'\t' -k2,2) |
    while IFS=$'\t' read -r name wall_ratio scanner_ms floor_ms scanner_kib floor_kib diff failed peer_ratio; do
        note=""
        [[ "$failed" != 0 ]] && note=" ($failed runs failed)"
        printf '%-26s %10s %9s %9s %12s %12s %10s %12s%s\n' "$name" "$scanner_ms" "$floor_ms" "$wall_ratio" \
            "$scanner_kib" "$floor_kib" "$diff" "$peer_ratio" "$note"
    done
IFS=$'\t' read -r _ groups median low high median_diff max_diff failed < <(grep '^all' "$work/scan-floor.tsv")
IFS=$'\t' read -r _ _ peer_median _ _ _ _ _ < <(grep '^all' "$work/scan-peer.tsv")
echo "wall time, scanner/floor over $groups modules: median of ratios $median (min $low, max $high)," \
    "target <=1.05: $(verdict "$median" 1.05)"
echo "wall time, scanner/moduleinfotool: median of ratios $peer_median"
echo "peak memory above the floor: median ${median_diff} KiB, max ${max_diff} KiB," \
    "target <=1024 KiB: $(verdict "$max_diff" 1024)"
[[ "$failed" != 0 ]] && echo "note: $failed runs of the scanner or the floor ended with a non-zero status"
echo

# --- 3. --list over 10,000 bundles against find -----------------------------------------
# 100 vendor folders of 95 bundles and 500 loose bundles under $HOME/.vst3.
home="$work/home"
mkdir -p "$home/.vst3"
for vendor in $(seq -w 0 99); do
    for bundle in $(seq -w 0 94); do echo "$home/.vst3/Vendor$vendor/Plugin$bundle.vst3/Contents/x86_64-linux"; done
done | xargs mkdir -p
for bundle in $(seq -w 0 499); do echo "$home/.vst3/Loose$bundle.vst3/Contents/x86_64-linux"; done | xargs mkdir -p
search_dirs=()
for dir in "$home/.vst3" /usr/lib/vst3 /usr/local/lib/vst3 "$(dirname "$scanner")/vst3"; do
    [[ -d "$dir" ]] && search_dirs+=("$dir")
done
listed="$(HOME="$home" "$scanner" --list | sort | tee "$work/listed.txt" | wc -l)"
found="$(find "${search_dirs[@]}" -mindepth 1 -name '*.vst3' -prune | sort | tee "$work/found.txt" | wc -l)"
if ! cmp -s "$work/listed.txt" "$work/found.txt"; then
    echo "bench: --list and find disagree ($listed against $found paths)" >&2
    exit 1
fi
{
    printf 'list\tscanner\t%s\t--list\n' "$scanner"
    printf 'list\tfind\t%s' "$(command -v find)"
    printf '\t%s' "${search_dirs[@]}" -mindepth 1 -name '*.vst3' -prune
    printf '\n'
} >"$work/list-jobs.tsv"
HOME="$home" "$measure" "$list_rounds" 2 <"$work/list-jobs.tsv" >"$work/list-runs.tsv"
IFS=$'\t' read -r _ _ list_ratio scanner_ms find_ms _ < <(awk -v num=scanner -v den=find \
    -f "$root/bench/paired.awk" "$work/list-runs.tsv" | grep '^group')
echo "3. --list over $listed bundles ($list_rounds interleaved rounds, medians)"
echo "plugin_scanner --list ${scanner_ms} ms, find ${find_ms} ms, ratio $list_ratio," \
    "target <=1.0: $(verdict "$list_ratio" 1.0)"
echo

# --- 4. plugin_scan_all ------------------------------------------------------------------
# Every real module with --jobs=$(nproc) against the sequential loop of scans
# (--jobs=1), and the single scan of the slowest module, interleaved. No
# schedule can beat the longer of that scan and the sequential time over the
# cpus: that is the ideal parallel time.
echo "4. plugin_scan_all over the ${#zam_modules[@]} + ${#sample_modules[@]} real modules ($scan_all_rounds interleaved rounds, medians)"
cpus="$(nproc)"
slowest="$(grep '^group' "$work/scan-floor.tsv" | sort -t $'\t' -k4,4 -g | tail -1 | cut -f2)"
{
    for jobs_count in 1 "$cpus"; do
        printf 'scan_all\tjobs%s\t%s\t--jobs=%s\t--scanner=%s' "$jobs_count" "$scan_all" "$jobs_count" \
            "$(dirname "$scanner")/plugin_scan_module"
        printf '\t%s' "${zam_modules[@]}" "${sample_modules[@]}"
        printf '\n'
    done
    printf 'scan_all\tslowest\t%s\t%s\n' "$scanner" "${module_path[$slowest]}"
} >"$work/scan-all-jobs.tsv"
"$measure" "$scan_all_rounds" 1 <"$work/scan-all-jobs.tsv" >"$work/scan-all-runs.tsv"
IFS=$'\t' read -r _ _ _ parallel_ms serial_ms _ _ _ failed < <(awk -v num="jobs$cpus" -v den=jobs1 \
    -f "$root/bench/paired.awk" "$work/scan-all-runs.tsv" | grep '^group')
IFS=$'\t' read -r _ _ _ slowest_ms _ < <(awk -v num=slowest -v den=jobs1 \
    -f "$root/bench/paired.awk" "$work/scan-all-runs.tsv" | grep '^group')
ideal_ms="$(awk -v serial="$serial_ms" -v slowest="$slowest_ms" -v cpus="$cpus" \
    'BEGIN { ideal = serial / cpus; if (slowest > ideal) ideal = slowest; printf "%.2f", ideal }')"
efficiency="$(ratio "$ideal_ms" "$parallel_ms")"
echo "--jobs=$cpus ${parallel_ms} ms, --jobs=1 ${serial_ms} ms, slowest single scan ($slowest) ${slowest_ms} ms"
echo "speed-up $(ratio "$serial_ms" "$parallel_ms"), ideal $(ratio "$serial_ms" "$ideal_ms");" \
    "fraction of the ideal $efficiency, target >=0.8:" \
    "$(awk -v value="$efficiency" 'BEGIN { print (value >= 0.8 ? "met" : "MISSED") }')"
[[ "$failed" != 0 ]] && echo "note: $failed runs of plugin_scan_all ended with a non-zero status"
echo
echo "load average at end: $(cut -d' ' -f1-3 /proc/loadavg)"
