#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer and
# runs the whole test suite on that build. Any memory error, leak or undefined
# behaviour in our code fails the run; leaks of third-party modules are
# suppressed by name in tests/sanitizers/lsan.supp (undefined behaviour in
# them cannot be: it is compiled out of loadable modules, see
# cmake/Sanitizers.cmake).
#
#   scripts/test-sanitizers.sh
#
# Environment:
#   SANITIZER_BUILD_DIR  build directory (default: build-asan in the source tree)
#   SDK_SAMPLES_DIR      output of scripts/build-sdk-samples.sh; its modules are
#                        then scanned by the tests too
#   JOBS                 parallel build and test jobs (default: nproc)
#   CC, CXX              the compiler (default: the system's, GCC)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${SANITIZER_BUILD_DIR:-$root/build-asan}"
jobs="${JOBS:-$(nproc)}"
supp="$root/tests/sanitizers"
source "$root/scripts/bounded.sh"

configure=(-S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
    -DPLUGIN_SCANNER_BUILD_TESTS=ON -DPLUGIN_SCANNER_SANITIZE=address,undefined -DPLUGIN_SCANNER_WERROR=ON)
if [[ ! -f "$build/CMakeCache.txt" ]] && command -v ninja >/dev/null; then
    configure+=(-G Ninja)
fi
if [[ -n "${SDK_SAMPLES_DIR:-}" ]]; then
    configure+=(-DSDK_SAMPLES_DIR="$SDK_SAMPLES_DIR")
fi
# Exported before the build too, which runs each test program once to list
# its tests. Leaks are errors. SIGSEGV and SIGBUS are left to the process: some test
# modules crash their scanner on purpose and the tests expect death by that
# signal (a crash of ours fails its test just as well). The modules that
# tests load come after ASan's runtime, which the programs link first.
export ASAN_OPTIONS="detect_leaks=1:halt_on_error=1:handle_segv=0:handle_sigbus=0:strict_string_checks=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export LSAN_OPTIONS="suppressions=$supp/lsan.supp:print_suppressions=0"

bounded 600 cmake "${configure[@]}" >/dev/null
bounded 3600 cmake --build "$build" -j"$jobs"

# Each test has its own limit; this one is the backstop for the suite.
bounded 3600 ctest --test-dir "$build" --output-on-failure -j"$jobs"
