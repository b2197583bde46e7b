#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Measures what the scan sandbox's policy costs:
#   1. setting it up in a forked child (bench/sandbox_setup.cpp), in
#      microseconds, whole and stage by stage, and the scan's own root step by
#      step (bench/scan_root_setup.cpp);
#   2. wall time of scanning every real module, one process each, under the
#      policy as the sandbox's program applies it (tests/sandbox/policy/policy_launcher
#      --prepared, linked statically as that program is: a mount namespace of
#      its own, the policy prepared, plugin_scanner started through
#      clone(CLONE_VM | CLONE_VFORK) and applying it) against the same without
#      the policy (--no-policy) and against plugin_scanner alone, interleaved
#      run by run;
#   3. wall time of plugin_scan_all over every real module, in the sandbox
#      (its default) against --no-sandbox (contained all the same), with one
#      scan at a time and with one per processor, interleaved.
# Needs root or unprivileged user namespaces (the private folder is a mount).
#
#   bash bench/sandbox.sh [PART ...]     (the parts 1 2 3; default: all)
#
# Environment: BENCH_BUILD_DIR (default build-bench, the Release build, made
# here if needed), BENCH_SAMPLES_DIR (default build-bench-samples),
# BENCH_ROUNDS (default 41), BENCH_SETUP_ROUNDS (default 1000),
# BENCH_RUN_ROUNDS (default 11, for part 3).
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BENCH_BUILD_DIR:-$root/build-bench}"
samples="${BENCH_SAMPLES_DIR:-$root/build-bench-samples}"
rounds="${BENCH_ROUNDS:-41}"
setup_rounds="${BENCH_SETUP_ROUNDS:-1000}"
run_rounds="${BENCH_RUN_ROUNDS:-11}"
zam_dir=/usr/lib/vst3
parts=("$@")
((${#parts[@]})) || parts=(1 2 3)
wants() { [[ " ${parts[*]} " == *" $1 "* ]]; }

source "$root/bench/release_build.sh"
release_build "$build" plugin_scanner plugin_scan_module scan_sandbox_policy plugin_scan_all plugin_sandbox
bash "$root/scripts/build-sdk-samples.sh" "$samples" >&2

scanner="$build/cli/plugin_scanner"
bench="$build/bench"
mkdir -p "$bench"
policy_libraries=("$build/sandbox/policy/libscan_sandbox_policy.a" "$build/io/libplugin_scanner_io.a")
for program in sandbox_setup:bench/sandbox_setup.cpp scan_root_setup:bench/scan_root_setup.cpp \
    policy_launcher:tests/sandbox/policy/policy_launcher.cpp; do
    c++ -O2 -std=c++17 -Wall -Wextra -static -I"$root" -o "$bench/${program%%:*}" "$root/${program#*:}" \
        "${policy_libraries[@]}"
done
c++ -O2 -std=c++17 -Wall -Wextra -o "$bench/measure" "$root/bench/measure.cpp"

work="$(mktemp -d "${TMPDIR:-/tmp}/plugin-scanner-sandbox-bench.XXXXXX")"
trap 'rm -rf "$work"' EXIT

echo "machine: $(nproc) cpus, $(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -1), kernel $(uname -r)"
echo "scanner: $scanner ($(git -C "$root" rev-parse --short HEAD 2>/dev/null || echo '?'))"
echo "load average at start: $(cut -d' ' -f1-3 /proc/loadavg)"
echo

if wants 1; then
echo "1. Setting up the policy, $setup_rounds children of each kind"
"$bench/sandbox_setup" "$setup_rounds" "$zam_dir/ZamComp.vst3" "$scanner"
echo
echo "1b. The scan's own root, step by step, $setup_rounds children"
"$bench/scan_root_setup" "$setup_rounds" "$zam_dir/ZamComp.vst3" "$scanner"
echo
fi

# summary <num> <den> <what>
summary() {
    awk -v num="$1" -v den="$2" -f "$root/bench/paired.awk" "$work/runs.tsv" >"$work/$1-$2.tsv"
    printf '%-26s %12s %12s %8s\n' module "$1_ms" "$2_ms" ratio
    grep '^group' "$work/$1-$2.tsv" | sort -t $'\t' -k2,2 |
        while IFS=$'\t' read -r _ name ratio num_ms den_ms _; do
            printf '%-26s %12s %12s %8s\n' "$name" "$num_ms" "$den_ms" "$ratio"
        done
    IFS=$'\t' read -r _ groups median low high _ _ failed < <(grep '^all' "$work/$1-$2.tsv")
    echo "$3, $1/$2 over $groups ${4:-modules}: median of ratios $median (min $low, max $high)"
    [[ "$failed" != 0 ]] && echo "note: $failed runs ended with a non-zero status"
    echo
}

if wants 2; then
jobs="$work/jobs.tsv"
: >"$jobs"
for module in "$zam_dir"/*.vst3 "$samples"/modules/*.vst3; do
    name="$(basename "$module" .vst3)"
    printf '%s\tplain\t%s\t%s\n' "$name" "$scanner" "$module" >>"$jobs"
    printf '%s\tpolicy\t%s\t--prepared\t%s\t%s\t%s\n' "$name" "$bench/policy_launcher" "$module" "$scanner" \
        "$module" >>"$jobs"
    printf '%s\tnamespace\t%s\t--prepared\t--no-policy\t%s\t%s\t%s\n' "$name" "$bench/policy_launcher" "$module" \
        "$scanner" "$module" >>"$jobs"
done
"$bench/measure" "$rounds" 3 <"$jobs" >"$work/runs.tsv"
echo "2. Wall time per module, one process each, $rounds interleaved rounds (medians)"
summary policy namespace "the policy alone"
summary policy plain "the policy with its launcher and mount namespace"
fi

if wants 3; then
scan_all="$build/cli/plugin_scan_all"
jobs="$work/jobs.tsv"
: >"$jobs"
for n in 1 "$(nproc)"; do
    printf 'jobs=%s\tsandbox\t%s\t-q\t--jobs=%s\t%s\t%s\n' "$n" "$scan_all" "$n" "$zam_dir" "$samples/modules" >>"$jobs"
    printf 'jobs=%s\tnosandbox\t%s\t-q\t--no-sandbox\t--jobs=%s\t%s\t%s\n' "$n" "$scan_all" "$n" "$zam_dir" \
        "$samples/modules" >>"$jobs"
done
modules="$("$scan_all" -q --no-sandbox "$zam_dir" "$samples/modules" | wc -l)"
"$bench/measure" "$run_rounds" 2 <"$jobs" >"$work/runs.tsv"
echo "3. plugin_scan_all over the $modules real modules, $run_rounds interleaved rounds (medians; bounds: 1.10 with"
echo "   one job per processor, 1.30 with --jobs=1)"
summary sandbox nosandbox "the sandbox in a whole run" "settings of --jobs"
fi
echo "load average at end: $(cut -d' ' -f1-3 /proc/loadavg)"
