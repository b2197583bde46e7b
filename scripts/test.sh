#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Sets up everything the tests need, builds, and runs the whole test suite:
# unit, in-process, end-to-end, real-module, editor, load and install tests,
# then the sanitizer build, valgrind memcheck and the fuzz targets.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$root/scripts/bounded.sh"
jobs="$(nproc)"
build="$root/build/test"
samples="$root/build/sdk-samples"

step() { printf '\n== %s (%s)\n' "$1" "$(date -u +%H:%M:%S)"; }

step "setup"
bounded 1800 bash "$root/scripts/setup.sh" --tests

step "SDK sample modules"
bounded 3600 bash "$root/scripts/build-sdk-samples.sh" "$samples"

step "build"
bounded 600 cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DPLUGIN_SCANNER_BUILD_TESTS=ON -DPLUGIN_SCANNER_WERROR=ON -DSDK_SAMPLES_DIR="$samples" >/dev/null
bounded 3600 cmake --build "$build" -j"$jobs"

# Each test has its own limit (cmake/SuiteTests.cmake); this one is the
# backstop for the whole suite.
step "test suite"
bounded 3600 ctest --test-dir "$build" --output-on-failure -j"$jobs"

# Each script bounds its own steps; these limits are the backstops.
declare -A script_limit=([test-package]=1800 [test-sanitizers]=5400 [test-valgrind]=3600 [test-fuzz]=2400)
for script in test-package test-sanitizers test-valgrind test-fuzz; do
    step "$script"
    bounded "${script_limit[$script]}" env BUILD_DIR="$build" SDK_SAMPLES_DIR="$samples" bash "$root/scripts/$script.sh"
done

step "all tests passed"
