#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs the scanning library's in-process tests and plugin_scanner scans and
# plugin_probe descriptions of the test modules and the installed third-party
# modules under valgrind memcheck.
# Fails on any invalid access, use of uninitialised memory, or definite leak;
# only third-party leaks may be suppressed (tests/sanitizers/valgrind.supp).
# The in-process tests also check, through the test modules' counters, that
# each scan ran the module's exit function once and released its factory;
# memcheck shows that every list they got was freed.
#
#   scripts/test-valgrind.sh
#
# Environment:
#   VALGRIND_BUILD_DIR  build directory (default: $BUILD_DIR, else build-valgrind
#                       in the source tree); configured RelWithDebInfo with
#                       the tests and built when not up to date
#   SDK_SAMPLES_DIR     output of scripts/build-sdk-samples.sh; its modules are
#                       scanned too
#   JOBS                parallel jobs (default: nproc)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${VALGRIND_BUILD_DIR:-${BUILD_DIR:-$root/build-valgrind}}"
jobs="${JOBS:-$(nproc)}"
supp="$root/tests/sanitizers/valgrind.supp"
source "$root/scripts/bounded.sh"
third_party_modules=/usr/lib/vst3

configure=(-S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPLUGIN_SCANNER_BUILD_TESTS=ON)
if [[ ! -f "$build/CMakeCache.txt" ]] && command -v ninja >/dev/null; then
    configure+=(-G Ninja)
fi
if [[ -n "${SDK_SAMPLES_DIR:-}" ]]; then
    configure+=(-DSDK_SAMPLES_DIR="$SDK_SAMPLES_DIR")
fi
bounded 600 cmake "${configure[@]}" >/dev/null
bounded 3600 cmake --build "$build" -j"$jobs"

# --keep-debuginfo names the frames of modules that were unloaded before the
# leak check, so that suppressions by object name still match them.
memcheck=(valgrind --tool=memcheck --error-exitcode=99 --leak-check=full
    --errors-for-leak-kinds=definite --show-leak-kinds=definite
    --keep-debuginfo=yes --track-origins=yes --suppressions="$supp")

logs="$(mktemp -d)"
trap 'rm -rf "$logs"' EXIT
failures=0

# Runs one command under memcheck, for at most `limit` seconds (a test
# program's whole run, or one scan, is 20 to 50 times slower there than
# natively); a memcheck error, the limit, or a death by signal fails it and
# shows the log.
check() {
    local limit="$1" name="$2"
    shift 2
    local log="$logs/$name.log"
    local status=0
    bounded "$limit" "${memcheck[@]}" --log-file="$log" "$@" >"$logs/$name.out" 2>"$logs/$name.err" </dev/null \
        || status=$?
    if ((status == 99 || status == 124 || status > 128)); then
        echo "valgrind: FAILED $name (status $status): $*"
        cat "$log"
        return 1
    fi
    echo "valgrind: ok     $name"
}

# The library's in-process tests (the scan, the lists, the editor detach).
# Each program runs all of its tests in one process.
in_process_tests=(tests/scanlib/scanlib_tests tests/editor/editor_detach_tests)
for program in "${in_process_tests[@]}"; do
    if [[ ! -x "$build/$program" ]]; then
        echo "valgrind: FAILED $program was not built" >&2
        failures=$((failures + 1))
        continue
    fi
    # Death tests fork children that are not checked here; the parent's test
    # program is.
    check 1800 "$(basename "$program")" "$build/$program" --gtest_brief=1 --gtest_death_test_style=fast \
        || failures=$((failures + 1))
done

# Scans, one process each. Test modules that end their scanner on purpose are
# left out (the build lists them: a crash, a hang, an exit function that
# throws); everything else is scanned.
mapfile -t on_purpose_process_killers < "$build/tests/fixtures/process_killers.txt"
modules=()
for bundle in "$build"/fixtures/*.vst3 "$third_party_modules"/*.vst3 \
              ${SDK_SAMPLES_DIR:+"$SDK_SAMPLES_DIR"/modules/*.vst3}; do
    [[ -e "$bundle" ]] || continue
    name="$(basename "$bundle")"
    [[ " ${on_purpose_process_killers[*]} " == *" $name "* ]] && continue
    modules+=("$bundle")
done
if ((${#modules[@]} == 0)); then
    echo "valgrind: no modules to scan" >&2
    exit 1
fi

scanner="$build/cli/plugin_scanner"
probe="$build/cli/plugin_probe"
mapfile -t probe_killers < "$build/tests/fixtures/probe_killers.txt"
running=0
finish_one() {
    wait -n || failures=$((failures + 1))
    running=$((running - 1))
}
for i in "${!modules[@]}"; do
    if ((running >= jobs)); then
        finish_one
    fi
    check 300 "scan-$i-$(basename "${modules[$i]}")" "$scanner" "${modules[$i]}" &
    running=$((running + 1))
    [[ " ${probe_killers[*]} " == *" $(basename "${modules[$i]}") "* ]] && continue
    if ((running >= jobs)); then
        finish_one
    fi
    check 300 "probe-$i-$(basename "${modules[$i]}")" "$probe" "${modules[$i]}" &
    running=$((running + 1))
done
while ((running > 0)); do
    finish_one
done

# plugin_scan_all over good, failing, crashing and hanging modules. Under
# valgrind, which may refuse pidfds, it watches its children through SIGCHLD.
scan_all="$build/cli/plugin_scan_all"
if [[ -x "$scan_all" ]]; then
    fixtures="$build/fixtures"
    check 600 "plugin_scan_all" "$scan_all" --jobs 3 --timeout 5 --scanner "$scanner" \
        "$fixtures/basic.vst3" "$fixtures/entry_false.vst3" "$fixtures/entry_segfault.vst3" \
        "$fixtures/entry_hangs.vst3" "$fixtures/empty_factory.vst3" || failures=$((failures + 1))
    grep -q '"status":"timeout"' "$logs/plugin_scan_all.out" \
        || { echo "valgrind: FAILED plugin_scan_all gave no timeout line"; failures=$((failures + 1)); }
fi

echo "valgrind: ${#in_process_tests[@]} test programs, ${#modules[@]} scans, their descriptions and plugin_scan_all checked, $failures failed"
((failures == 0))
