#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Sets up, builds plugin_scanner, plugin_scan_all and an example module, then
# lists the installed modules, scans the example module, and scans them all
# with plugin_scan_all, a table for people.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build/release"

bash "$root/scripts/setup.sh"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DPLUGIN_SCANNER_BUILD_EXAMPLE_MODULE=ON >/dev/null
cmake --build "$build" -j"$(nproc)"

echo "== plugin_scanner --list"
"$build/cli/plugin_scanner" --list
echo "== plugin_scanner $build/examples/ExampleGain.vst3"
"$build/cli/plugin_scanner" "$build/examples/ExampleGain.vst3"
mapfile -t installed < <("$build/cli/plugin_scanner" --list)
echo "== plugin_scan_all --format table $build/examples (and the ${#installed[@]} installed modules)"
"$build/cli/plugin_scan_all" --format table "$build/examples" "${installed[@]}"
