#!/usr/bin/env bash
# Measures plugin_scan_all's scan cache (--cache), the runs interleaved round
# by round by bench/measure (medians):
#   1. a warm run (nothing changed) over every real module (zam-plugins in
#      /usr/lib/vst3 and the SDK's sample modules) against Ardour's scanner
#      checking its own warm cache of the same modules in one process
#      (target: at most 0.5 of its time), and the same run over a cache that
#      keeps the modules' described entries beside the plain ones;
#   2. a warm run over the installed modules with 10,000 generated bundles in
#      ~/.vst3 against `plugin_scanner --list` over the same tree (target: at
#      most 6 times), and the same over a cache that a --rescan rewrote;
#   3. a cold run with --cache (the cache removed first) against the same run
#      without it (target: at most 1.05).
# The repeated-list scheduling figure comes from bench/scan_all.sh
# (SCAN_ALL_REPEAT=10 SCAN_ALL_CACHE=1).
#
#   bash bench/scan_cache.sh
#
# Ardour's scanner is a peer used for comparison only: install it with
# `apt-get install --no-install-recommends ardour` (part 1 is skipped
# without it). Environment: BENCH_BUILD_DIR (default build-bench, a Release
# build configured and built here when needed), BENCH_SAMPLES_DIR (default
# build-bench-samples, from scripts/build-sdk-samples.sh), CACHE_ROUNDS
# (default 21).
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BENCH_BUILD_DIR:-$root/build-bench}"
samples="${BENCH_SAMPLES_DIR:-$root/build-bench-samples}"
rounds="${CACHE_ROUNDS:-21}"
ardour_dir=/usr/lib/ardour7
ardour="$ardour_dir/ardour-vst3-scanner"

source "$root/bench/release_build.sh"
release_build "$build" plugin_scanner plugin_scan_module plugin_scan_all
[[ -d "$samples/modules" ]] || bash "$root/scripts/build-sdk-samples.sh" "$samples" >&2
scanner="$build/cli/plugin_scanner"
scan_all="$build/cli/plugin_scan_all"
measure="$build/bench/measure"
mkdir -p "$build/bench"
c++ -O2 -std=c++17 -Wall -Wextra -static -o "$measure" "$root/bench/measure.cpp" 2>/dev/null \
    || c++ -O2 -std=c++17 -Wall -Wextra -o "$measure" "$root/bench/measure.cpp"

work="$(mktemp -d "${TMPDIR:-/tmp}/scan-cache-bench.XXXXXX")"
trap 'rm -rf "$work"' EXIT
home="$work/home"
mkdir -p "$home/.vst3"
modules=(/usr/lib/vst3/*.vst3 "$samples"/modules/*.vst3)
[[ -e "${modules[0]}" ]] || { echo "bench: no modules in /usr/lib/vst3 (scripts/setup.sh --tests)" >&2; exit 1; }

# 10,000 bundles, each with one (empty) binary, as bench/run.sh lays them out.
for vendor in $(seq -w 0 99); do
    for bundle in $(seq -w 0 94); do echo "$home/.vst3/Vendor$vendor/Plugin$bundle.vst3/Contents/x86_64-linux"; done
done | xargs mkdir -p
for bundle in $(seq -w 0 499); do echo "$home/.vst3/Loose$bundle.vst3/Contents/x86_64-linux"; done | xargs mkdir -p
find "$home/.vst3" -type d -name x86_64-linux | while read -r folder; do
    bundle="${folder%/Contents/x86_64-linux}"
    name="$(basename "$bundle" .vst3)"
    : >"$folder/$name.so"
done
listed="$(HOME="$home" "$scanner" --list | wc -l)"

# Warm caches: one run of each kind first. The cold run's cache is removed
# before each of its runs; the run without a cache removes the same (absent)
# folder, so both pay for the same shell.
export HOME="$home"
"$scan_all" --cache "$work/warm" -- "${modules[@]}" >/dev/null 2>&1
"$scan_all" --cache "$work/beside" -- "${modules[@]}" >/dev/null 2>&1
"$scan_all" --describe --cache "$work/beside" -- "${modules[@]}" >/dev/null 2>&1
"$scan_all" --cache "$work/warm10k" >/dev/null 2>&1
cp -a "$work/warm10k" "$work/rescanned10k"
"$scan_all" --cache "$work/rescanned10k" --rescan >/dev/null 2>&1
has_ardour=0
if [[ -x "$ardour" ]]; then
    has_ardour=1
    export LD_LIBRARY_PATH="$ardour_dir${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}"
    "$ardour" -q "${modules[@]}" >/dev/null 2>&1 || true
fi
for cache in warm beside; do
    warm_lines="$("$scan_all" --cache "$work/$cache" -- "${modules[@]}" 2>/dev/null | grep -c '"cached":true}$' || true)"
    if [[ "$warm_lines" != "${#modules[@]}" ]]; then
        echo "bench: the warm run ($cache) answered $warm_lines of ${#modules[@]} modules from the cache" >&2
        exit 1
    fi
done

{
    printf 'warm\tscan_all\t%s\t--cache\t%s\t--' "$scan_all" "$work/warm"
    printf '\t%s' "${modules[@]}"
    printf '\n'
    printf 'warm\tbeside\t%s\t--cache\t%s\t--' "$scan_all" "$work/beside"
    printf '\t%s' "${modules[@]}"
    printf '\n'
    if ((has_ardour)); then
        printf 'warm\tardour\t%s\t-q' "$ardour"
        printf '\t%s' "${modules[@]}"
        printf '\n'
    fi
    printf 'tree\tscan_all\t%s\t--cache\t%s\n' "$scan_all" "$work/warm10k"
    printf 'tree\trescanned\t%s\t--cache\t%s\n' "$scan_all" "$work/rescanned10k"
    printf 'tree\tlist\t%s\t--list\n' "$scanner"
    printf 'cold\tcached\t/bin/sh\t-c\trm -rf "$0" && exec "$@"\t%s\t%s\t--cache\t%s\t--' \
        "$work/cold" "$scan_all" "$work/cold"
    printf '\t%s' "${modules[@]}"
    printf '\n'
    printf 'cold\tplain\t/bin/sh\t-c\trm -rf "$0" && exec "$@"\t%s\t%s\t--' "$work/absent" "$scan_all"
    printf '\t%s' "${modules[@]}"
    printf '\n'
} >"$work/jobs.tsv"
"$measure" "$rounds" 2 <"$work/jobs.tsv" >"$work/runs.tsv"

pair() { awk -v num="$2" -v den="$3" -f "$root/bench/paired.awk" "$work/runs.tsv" | awk -v g="$1" '$1 == "group" && $2 == g'; }
verdict() { awk -v r="$1" -v t="$2" 'BEGIN { print (r <= t ? "met" : "MISSED") }'; }
failed="$(awk -F'\t' '$6 != 0' "$work/runs.tsv" | wc -l)"

echo "machine: $(nproc) cpus, $(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -1), load $(cut -d' ' -f1-3 /proc/loadavg)"
echo "rounds: $rounds interleaved (medians of the per-round ratios and of the times)"
if ((has_ardour)); then
    IFS=$'\t' read -r _ _ ratio ours theirs _ < <(pair warm scan_all ardour)
    echo "1. warm run over ${#modules[@]} real modules: plugin_scan_all --cache $ours ms," \
        "ardour-vst3-scanner (its warm cache, one process) $theirs ms, ratio $ratio, target <=0.5: $(verdict "$ratio" 0.5)"
    IFS=$'\t' read -r _ _ ratio ours theirs _ < <(pair warm beside ardour)
    echo "   the same with the described entries kept beside: $ours ms, ratio $ratio, target <=0.5:" \
        "$(verdict "$ratio" 0.5)"
else
    echo "1. skipped: $ardour is not installed (apt-get install --no-install-recommends ardour)"
fi
IFS=$'\t' read -r _ _ ratio ours theirs _ < <(pair tree scan_all list)
echo "2. warm run over the $listed installed bundles: plugin_scan_all --cache $ours ms," \
    "plugin_scanner --list $theirs ms, ratio $ratio, target <=6: $(verdict "$ratio" 6)"
IFS=$'\t' read -r _ _ ratio ours theirs _ < <(pair tree rescanned list)
echo "   the same over a cache that a --rescan rewrote: $ours ms, ratio $ratio, target <=6: $(verdict "$ratio" 6)"
IFS=$'\t' read -r _ _ ratio ours theirs _ < <(pair cold cached plain)
echo "3. cold run over ${#modules[@]} real modules: with --cache $ours ms, without $theirs ms, ratio $ratio," \
    "target <=1.05: $(verdict "$ratio" 1.05)"
[[ "$failed" == 0 ]] || echo "note: $failed runs ended with a non-zero status"
