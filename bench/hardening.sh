#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Measures what the hardening flags (cmake/Hardening.cmake) cost a scan: wall
# time of plugin_scanner over every real module, one process each, built
# Release with the flags against without them, and, on the build without,
# immediate binding (LD_BIND_NOW=1, what -z now asks of the loader) against
# lazy binding (both started through env, so that each pays the same extra
# start). The commands run interleaved round by round (bench/measure.cpp).
#
#   bash bench/hardening.sh
#
# Environment: BENCH_BUILD_DIR (default build-bench: the Release build with
# the flags), BENCH_PLAIN_BUILD_DIR (default build-bench-plain: without),
# BENCH_SAMPLES_DIR (default build-bench-samples), BENCH_ROUNDS (default 41).
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BENCH_BUILD_DIR:-$root/build-bench}"
plain_build="${BENCH_PLAIN_BUILD_DIR:-$root/build-bench-plain}"
samples="${BENCH_SAMPLES_DIR:-$root/build-bench-samples}"
rounds="${BENCH_ROUNDS:-41}"
zam_dir=/usr/lib/vst3

source "$root/bench/release_build.sh"
release_build "$build" plugin_scanner
if [[ ! -f "$plain_build/CMakeCache.txt" ]]; then
    generator=()
    command -v ninja >/dev/null && generator=(-G Ninja)
    cmake -S "$root" -B "$plain_build" "${generator[@]}" -DCMAKE_BUILD_TYPE=Release -DPLUGIN_SCANNER_HARDENING=OFF >&2
fi
cmake --build "$plain_build" --target plugin_scanner -j"$(nproc)" >&2
bash "$root/scripts/build-sdk-samples.sh" "$samples" >&2
mkdir -p "$build/bench"
c++ -O2 -std=c++17 -Wall -Wextra -o "$build/bench/measure" "$root/bench/measure.cpp"

work="$(mktemp -d "${TMPDIR:-/tmp}/plugin-scanner-hardening-bench.XXXXXX")"
trap 'rm -rf "$work"' EXIT

hardened="$build/cli/plugin_scanner"
plain="$plain_build/cli/plugin_scanner"
echo "machine: $(nproc) cpus, $(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -1), kernel $(uname -r)"
echo "scanners: $hardened, $plain ($(git -C "$root" rev-parse --short HEAD 2>/dev/null || echo '?'))"
echo "load average at start: $(cut -d' ' -f1-3 /proc/loadavg)"
echo

for module in "$zam_dir"/*.vst3 "$samples"/modules/*.vst3; do
    name="$(basename "$module" .vst3)"
    printf '%s\thardened\t%s\t%s\n' "$name" "$hardened" "$module"
    printf '%s\tplain\t%s\t%s\n' "$name" "$plain" "$module"
    printf '%s\tlazy\t/usr/bin/env\t%s\t%s\n' "$name" "$plain" "$module"
    printf '%s\tnow\t/usr/bin/env\tLD_BIND_NOW=1\t%s\t%s\n' "$name" "$plain" "$module"
done >"$work/jobs.tsv"
"$build/bench/measure" "$rounds" 3 <"$work/jobs.tsv" >"$work/runs.tsv"

# summary <num> <den> <what>
summary() {
    awk -v num="$1" -v den="$2" -f "$root/bench/paired.awk" "$work/runs.tsv" >"$work/$1-$2.tsv"
    printf '%-26s %10s %10s %8s\n' module "$1_ms" "$2_ms" ratio
    grep '^group' "$work/$1-$2.tsv" | sort -t $'\t' -k2,2 |
        while IFS=$'\t' read -r _ name ratio num_ms den_ms _; do
            printf '%-26s %10s %10s %8s\n' "$name" "$num_ms" "$den_ms" "$ratio"
        done
    IFS=$'\t' read -r _ groups median low high _ _ failed < <(grep '^all' "$work/$1-$2.tsv")
    echo "$3, $1/$2 over $groups modules: median of ratios $median (min $low, max $high)"
    [[ "$failed" != 0 ]] && echo "note: $failed runs ended with a non-zero status"
    echo
}
echo "1. Wall time per module with the hardening flags and without, $rounds interleaved rounds (medians)"
summary hardened plain "hardening flags"
echo "2. Immediate binding against lazy binding, the build without the flags (medians)"
summary now lazy "immediate binding"
echo "load average at end: $(cut -d' ' -f1-3 /proc/loadavg)"
