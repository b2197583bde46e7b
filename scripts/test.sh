#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Sets up everything the tests need, builds, and runs the whole test suite:
# unit, in-process, end-to-end, real-module, editor, load and install tests,
# then the sanitizer build, valgrind memcheck and the fuzz targets.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
jobs="$(nproc)"
build="$root/build/test"
samples="$root/build/sdk-samples"

step() { printf '\n== %s (%s)\n' "$1" "$(date -u +%H:%M:%S)"; }

step "setup"
bash "$root/scripts/setup.sh" --tests

step "SDK sample modules"
bash "$root/scripts/build-sdk-samples.sh" "$samples"

step "build"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DPLUGIN_SCANNER_BUILD_TESTS=ON -DSDK_SAMPLES_DIR="$samples" >/dev/null
cmake --build "$build" -j"$jobs"

step "test suite"
ctest --test-dir "$build" --output-on-failure -j"$jobs"

for script in test-package test-sanitizers test-valgrind test-fuzz; do
    step "$script"
    BUILD_DIR="$build" SDK_SAMPLES_DIR="$samples" bash "$root/scripts/$script.sh"
done

step "all tests passed"
