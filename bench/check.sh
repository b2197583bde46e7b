#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Measures plugin_scan_all --check over every real module (zam-plugins in
# /usr/lib/vst3 and the SDK's sample modules) against the SDK's validator
# over the same modules with the same parallelism (xargs -P), wall time of
# the whole of each (target: --check at most as long as the validator);
# then, one module at a time, plugin_check's time and the validator's for
# each module (the cost of the checks per module).
#
#   bash bench/check.sh
#
# Environment: BENCH_BUILD_DIR (default build-bench, a Release build
# configured and built here when needed), BENCH_SAMPLES_DIR (default
# build-bench-samples, from scripts/build-sdk-samples.sh, which builds the
# validator too), CHECK_JOBS (default 5), CHECK_ROUNDS (default 3: the
# median of the whole runs' times is reported).
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BENCH_BUILD_DIR:-$root/build-bench}"
samples="${BENCH_SAMPLES_DIR:-$root/build-bench-samples}"
jobs="${CHECK_JOBS:-5}"
rounds="${CHECK_ROUNDS:-3}"

source "$root/bench/release_build.sh"
release_build "$build" plugin_scan_all plugin_check plugin_scan_module plugin_sandbox
[[ -d "$samples/modules" ]] || bash "$root/scripts/build-sdk-samples.sh" "$samples" >&2
validator="$samples/build/bin/Release/validator"
[[ -x "$validator" ]] || { echo "no validator at $validator" >&2; exit 1; }
scan_all="$build/cli/plugin_scan_all"
checker="$build/cli/plugin_check"

modules=()
for bundle in /usr/lib/vst3/*.vst3 "$samples"/modules/*.vst3; do
    [[ -e "$bundle" ]] && modules+=("$bundle")
done
echo "modules: ${#modules[@]}, at a time: $jobs, rounds: $rounds"

# Seconds of wall time that "$@" takes, its output discarded.
seconds() {
    local start end
    start=$(date +%s.%N)
    "$@" >/dev/null 2>&1 || true
    end=$(date +%s.%N)
    echo "$end - $start" | bc -l
}

median() {
    sort -g | awk '{ v[NR] = $1 } END { printf "%.3f\n", v[int((NR + 1) / 2)] }'
}

check_all() { "$scan_all" --check -q -j "$jobs" -- "${modules[@]}"; }
# Through sh, so that a module that crashes the validator (ZamGrains) does
# not stop xargs, which gives up on a command ended by a signal.
validate_all() { printf '%s\0' "${modules[@]}" | xargs -0 -P "$jobs" -n 1 sh -c '"$0" "$1"; exit 0' "$validator"; }

checks=() validations=()
for ((round = 0; round < rounds; ++round)); do
    checks+=("$(seconds check_all)")
    validations+=("$(seconds validate_all)")
done
check_time=$(printf '%s\n' "${checks[@]}" | median)
validator_time=$(printf '%s\n' "${validations[@]}" | median)
echo "command: plugin_scan_all --check -q -j $jobs -- <modules>"
echo "command: printf '%s\\0' <modules> | xargs -0 -P $jobs -n 1 sh -c '\"\$0\" \"\$1\"; exit 0' validator"
echo "plugin_scan_all --check: $check_time s"
echo "validator (xargs -P $jobs): $validator_time s"
echo "ratio: $(echo "$check_time / $validator_time" | bc -l | xargs printf '%.3f')"

echo "per module, one at a time (seconds): plugin_check validator module"
for bundle in "${modules[@]}"; do
    printf '%8.3f %8.3f  %s\n' "$(seconds "$checker" "$bundle")" "$(seconds "$validator" "$bundle")" \
        "$(basename "$bundle")"
done
