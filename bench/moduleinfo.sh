#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Measures plugin_scan_all --moduleinfo prefer over the SDK's sample modules
# (every one ships a moduleinfo.json that stands for it, so none is loaded)
# against a plain run over the same modules, with the same --jobs. hyperfine
# runs both, interleaved by its own warm-up and run counts; the means and the
# ratio are printed. Target: prefer with one job at least 8 times faster.
#
#   BENCH_SAMPLES_DIR=<output of scripts/build-sdk-samples.sh> bash bench/moduleinfo.sh
#
# Environment: SCAN_ALL_BUILD_DIR (default build-bench-scan-all: a Release
# build, configured and built here when needed), MODULEINFO_RUNS (default 30),
# SCAN_ALL_JOBS (default: nproc), SCAN_ALL_REPEAT (default 1: the list of
# modules given this many times over, for a larger folder).
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${SCAN_ALL_BUILD_DIR:-$root/build-bench-scan-all}"
runs="${MODULEINFO_RUNS:-30}"
jobs="${SCAN_ALL_JOBS:-$(nproc)}"

[[ -n "${BENCH_SAMPLES_DIR:-}" ]] || { echo "bench: set BENCH_SAMPLES_DIR (scripts/build-sdk-samples.sh)" >&2; exit 1; }
modules=("$BENCH_SAMPLES_DIR"/modules/*.vst3)
[[ -e "${modules[0]}" ]] || { echo "bench: no modules in $BENCH_SAMPLES_DIR/modules" >&2; exit 1; }
distinct=${#modules[@]}
once=("${modules[@]}")
for ((i = 1; i < ${SCAN_ALL_REPEAT:-1}; i++)); do
    modules+=("${once[@]}")
done
command -v hyperfine >/dev/null || { echo "bench: hyperfine missing (scripts/setup.sh --tests)" >&2; exit 1; }

source "$root/bench/release_build.sh"
release_build "$build" plugin_scanner plugin_scan_module plugin_scan_all
scan_all="$build/cli/plugin_scan_all"

work="$(mktemp -d "${TMPDIR:-/tmp}/moduleinfo-bench.XXXXXX")"
trap 'rm -rf "$work"' EXIT

# What is measured must be what it claims: every module scanned in the one,
# every module listed from its file in the other, with the same classes.
"$scan_all" --jobs "$jobs" -- "${modules[@]}" >"$work/scan.jsonl" 2>/dev/null
"$scan_all" --jobs "$jobs" --moduleinfo prefer -- "${modules[@]}" >"$work/prefer.jsonl" 2>/dev/null
count=${#modules[@]}
scanned=$(grep -c '"status":"ok","plugins":\[{.*"exit":0,' "$work/scan.jsonl" || true)
preferred=$(grep -c '"source":"moduleinfo"[,}]' "$work/prefer.jsonl" || true)
if [[ "$scanned" != "$count" || "$preferred" != "$count" ]]; then
    echo "bench: $scanned of $count modules scanned ok, $preferred of $count listed from their file" >&2
    exit 1
fi
plugins() { sed 's/.*,"plugins":\(.*\),"exit":.*/\1/' "$1"; }
if ! cmp -s <(plugins "$work/scan.jsonl") <(plugins "$work/prefer.jsonl"); then
    echo "bench: the plugins of the two runs differ" >&2
    exit 1
fi

# Both with one job (the work per module, one after the other) and with
# $jobs at a time (what a run on this machine takes).
hyperfine -N --warmup 3 --runs "$runs" --export-json "$work/times.json" \
    --command-name scan-1 "$scan_all --jobs 1 -- ${modules[*]}" \
    --command-name prefer-1 "$scan_all --jobs 1 --moduleinfo prefer -- ${modules[*]}" \
    --command-name scan-N "$scan_all --jobs $jobs -- ${modules[*]}" \
    --command-name prefer-N "$scan_all --jobs $jobs --moduleinfo prefer -- ${modules[*]}" \
    --command-name floor "$scan_all --version" >&2

# Mean wall time and mean CPU time (user + system) of one command, in ms.
field() { sed -n "/\"command\": \"$1\"/,/\"$2\"/s/.*\"$2\": \([0-9.e+-]*\),*/\1/p" "$work/times.json"; }
wall() { awk -v s="$(field "$1" mean)" 'BEGIN { printf "%.2f", s * 1000 }'; }
cpu() { awk -v u="$(field "$1" user)" -v s="$(field "$1" system)" 'BEGIN { printf "%.2f", (u + s) * 1000 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.1f", a / b }'; }
verdict() { awk -v r="$1" 'BEGIN { print (r >= 8 ? "met" : "MISSED") }'; }

echo "machine: $(nproc) cpus, $(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -1), load $(cut -d' ' -f1-3 /proc/loadavg)"
echo "modules: $count ($distinct distinct SDK samples); runs: $runs (means); wall ms / cpu ms"
echo "plugin_scan_all --version (the program's own start): $(wall floor) / $(cpu floor)"
for j in 1 N; do
    label=$([[ $j == 1 ]] && echo 1 || echo "$jobs")
    w=$(ratio "$(wall scan-$j)" "$(wall prefer-$j)")
    echo "--jobs $label: plain $(wall scan-$j) / $(cpu scan-$j), --moduleinfo prefer $(wall prefer-$j) / $(cpu prefer-$j);" \
        "speed-up $w wall$([[ $j == 1 ]] && echo " (target >= 8: $(verdict "$w"))"), $(ratio "$(cpu scan-$j)" "$(cpu prefer-$j)") cpu"
done
