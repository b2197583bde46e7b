#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the libFuzzer targets with Clang and runs each from its committed
# starting corpus for a bounded time. Any crash, sanitizer report or failed check
# fails the run; the input that caused it is kept in <build>/fuzz-artifacts/.
#
#   scripts/test-fuzz.sh
#
# Environment:
#   FUZZ_BUILD_DIR  build directory (default: build-fuzz in the source tree)
#   FUZZ_SECONDS    time per target (default: 60)
#   JOBS            parallel build jobs, and targets run at once (default: nproc)
#   CC, CXX         Clang to use (default: clang, clang++)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${FUZZ_BUILD_DIR:-$root/build-fuzz}"
seconds="${FUZZ_SECONDS:-60}"
jobs="${JOBS:-$(nproc)}"
targets=(utf8_lossy_fuzz report_fuzz module_info_fuzz)
source "$root/scripts/bounded.sh"

configure=(-S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
    -DCMAKE_C_COMPILER="${CC:-clang}" -DCMAKE_CXX_COMPILER="${CXX:-clang++}"
    -DPLUGIN_SCANNER_BUILD_TESTS=ON -DPLUGIN_SCANNER_FUZZ=ON -DPLUGIN_SCANNER_WERROR=ON)
if [[ ! -f "$build/CMakeCache.txt" ]] && command -v ninja >/dev/null; then
    configure+=(-G Ninja)
fi
bounded 600 cmake "${configure[@]}" >/dev/null
bounded 3600 cmake --build "$build" -j"$jobs" --target "${targets[@]}"

artifacts="$build/fuzz-artifacts"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$artifacts"

export ASAN_OPTIONS="detect_leaks=1:halt_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

# New inputs go to a scratch corpus; the committed seeds are only read.
fuzz() {
    local target="$1"
    mkdir -p "$work/$target"
    # libFuzzer stops itself at -max_total_time; the limit is for a run that
    # does not.
    bounded $((seconds + 300)) "$build/tests/fuzz/$target" "$work/$target" "$root/tests/fuzz/corpus/$target" \
        -max_total_time="$seconds" -timeout=10 -max_len=4096 -print_final_stats=1 \
        -artifact_prefix="$artifacts/$target-" >"$work/$target.log" 2>&1
}

declare -A pid_of=()
failures=0
finish() {
    local target="$1"
    if wait "${pid_of[$target]}"; then
        echo "fuzz: ok     $target ($(grep -m1 -o 'stat::number_of_executed_units: [0-9]*' "$work/$target.log" | grep -o '[0-9]*$') runs)"
    else
        echo "fuzz: FAILED $target (artifacts in $artifacts)"
        tail -n 60 "$work/$target.log"
        failures=$((failures + 1))
    fi
}

running=()
for target in "${targets[@]}"; do
    if ((${#running[@]} >= jobs)); then
        finish "${running[0]}"
        running=("${running[@]:1}")
    fi
    fuzz "$target" &
    pid_of[$target]=$!
    running+=("$target")
done
for target in "${running[@]}"; do
    finish "$target"
done
((failures == 0))
