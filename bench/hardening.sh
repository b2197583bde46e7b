#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Measures what the hardening flags (cmake/Hardening.cmake) cost a scan:
# instructions per scan (callgrind, as bench/run.sh counts them), and wall
# time of plugin_scanner over every real module, one process each, built
# Release with the flags against without them, and with them against the
# same without immediate binding (-DPLUGIN_SCANNER_BIND_NOW=OFF: what -z now
# alone costs). The commands run interleaved round by round
# (bench/measure.cpp).
#
#   bash bench/hardening.sh
#
# Environment: BENCH_BUILD_DIR (default build-bench: the Release build with
# the flags), BENCH_PLAIN_BUILD_DIR (default build-bench-plain: without),
# BENCH_LAZY_BUILD_DIR (default build-bench-lazy: the flags but -z now),
# BENCH_SAMPLES_DIR (default build-bench-samples), BENCH_ROUNDS (default 41).
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BENCH_BUILD_DIR:-$root/build-bench}"
plain_build="${BENCH_PLAIN_BUILD_DIR:-$root/build-bench-plain}"
lazy_build="${BENCH_LAZY_BUILD_DIR:-$root/build-bench-lazy}"
samples="${BENCH_SAMPLES_DIR:-$root/build-bench-samples}"
rounds="${BENCH_ROUNDS:-41}"
zam_dir=/usr/lib/vst3

source "$root/bench/release_build.sh"
release_build "$build" plugin_scanner
# variant_build <dir> <option>: a Release build of plugin_scanner with one option changed.
variant_build() {
    if [[ ! -f "$1/CMakeCache.txt" ]]; then
        local generator=()
        command -v ninja >/dev/null && generator=(-G Ninja)
        cmake -S "$root" -B "$1" "${generator[@]}" -DCMAKE_BUILD_TYPE=Release "$2" >&2
    fi
    cmake --build "$1" --target plugin_scanner -j"$(nproc)" >&2
}
variant_build "$plain_build" -DPLUGIN_SCANNER_HARDENING=OFF
variant_build "$lazy_build" -DPLUGIN_SCANNER_BIND_NOW=OFF
bash "$root/scripts/build-sdk-samples.sh" "$samples" >&2
mkdir -p "$build/bench"
c++ -O2 -std=c++17 -Wall -Wextra -o "$build/bench/measure" "$root/bench/measure.cpp"

work="$(mktemp -d "${TMPDIR:-/tmp}/plugin-scanner-hardening-bench.XXXXXX")"
trap 'rm -rf "$work"' EXIT

hardened="$build/cli/plugin_scanner"
plain="$plain_build/cli/plugin_scanner"
lazy="$lazy_build/cli/plugin_scanner"
echo "machine: $(nproc) cpus, $(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -1), kernel $(uname -r)"
echo "scanners: $hardened, $plain, $lazy ($(git -C "$root" rev-parse --short HEAD 2>/dev/null || echo '?'))"
echo "load average at start: $(cut -d' ' -f1-3 /proc/loadavg)"
echo

for module in "$zam_dir"/*.vst3 "$samples"/modules/*.vst3; do
    name="$(basename "$module" .vst3)"
    printf '%s\thardened\t%s\t%s\n' "$name" "$hardened" "$module"
    printf '%s\tplain\t%s\t%s\n' "$name" "$plain" "$module"
    printf '%s\tlazy\t%s\t%s\n' "$name" "$lazy" "$module"
done >"$work/jobs.tsv"
"$build/bench/measure" "$rounds" 3 <"$work/jobs.tsv" >"$work/runs.tsv"

# instructions <scanner> <module> -> total Ir of one scan
instructions() {
    local out="$work/callgrind.$(basename "$(dirname "$(dirname "$1")")").$(basename "$2" .vst3).out"
    env -i PATH=/usr/bin:/bin valgrind --tool=callgrind --callgrind-out-file="$out" "$1" "$2" >/dev/null 2>&1
    awk '/^(summary|totals):/ { print $2; exit }' "$out"
}
echo "1. Instructions per scan (valgrind --tool=callgrind, Ir)"
printf '%-16s %12s %12s %12s %9s %9s\n' module hardened plain lazy hard/plain hard/lazy
for module in "$samples/modules/syncdelay.vst3" "$zam_dir/ZamComp.vst3" "$samples/modules/mda-vst3.vst3"; do
    h="$(instructions "$hardened" "$module")"
    p="$(instructions "$plain" "$module")"
    l="$(instructions "$lazy" "$module")"
    printf '%-16s %12s %12s %12s %9s %9s\n' "$(basename "$module" .vst3)" "$h" "$p" "$l" \
        "$(awk -v a="$h" -v b="$p" 'BEGIN { printf "%.3f", a / b }')" "$(awk -v a="$h" -v b="$l" 'BEGIN { printf "%.3f", a / b }')"
done
echo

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
echo "2. Wall time per module with the hardening flags and without, $rounds interleaved rounds (medians)"
summary hardened plain "hardening flags"
echo "3. The flags with immediate binding against the flags without it (medians)"
summary hardened lazy "immediate binding"
echo "load average at end: $(cut -d' ' -f1-3 /proc/loadavg)"
