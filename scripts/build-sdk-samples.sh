#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the VST 3 SDK's own sample modules and its moduleinfotool, for tests
# that scan real modules. Usage: scripts/build-sdk-samples.sh <out-dir>
#
# Leaves:
#   <out-dir>/modules/<Name>.vst3   the sample bundles (copies)
#   <out-dir>/bin/moduleinfotool    the SDK's class-list dumper
#   <out-dir>/build/                the SDK's build tree
# Does nothing when <out-dir> already holds a complete build of the same SDK.
# The SDK comes from $VST3_SDK_ROOT, else third_party/vst3sdk (scripts/fetch-sdk.sh).
# SDK_BUILD_JOBS sets the parallel jobs of the build (default: every core).
set -euo pipefail

if [[ $# -ne 1 || -z "$1" ]]; then
    echo "usage: $0 <out-dir>" >&2
    exit 2
fi

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
sdk="${VST3_SDK_ROOT:-$root/third_party/vst3sdk}"
if [[ ! -f "$sdk/CMakeLists.txt" || ! -d "$sdk/public.sdk/samples/vst" ]]; then
    echo "build-sdk-samples: no VST 3 SDK at '$sdk' (run scripts/fetch-sdk.sh or set VST3_SDK_ROOT)" >&2
    exit 1
fi
sdk="$(cd "$sdk" && pwd)"
mkdir -p "$1"
out="$(cd "$1" && pwd)"
build="$out/build"
stamp="$out/.complete"

# What the output was built from; a different SDK or option set rebuilds.
options=(
    -DCMAKE_BUILD_TYPE=Release
    # VSTGUI: the samples with editors (the host checker, the note-expression
    # synth, again with its side-chain) are among those the probe is checked on.
    -DSMTG_ENABLE_VSTGUI_SUPPORT=ON
    -DSMTG_ENABLE_VST3_HOSTING_EXAMPLES=OFF
    -DSMTG_ENABLE_VST3_PLUGIN_EXAMPLES=ON
    # Without this the SDK links every sample into ~/.vst3, where every host
    # on the machine (and our own module listing) would find it.
    -DSMTG_CREATE_PLUGIN_LINK=OFF
    # The SDK's validator runs each sample's own unit tests after linking; one
    # of them (again-sampleaccurate's realtime transfer test) can deadlock and
    # hold the build for ever. The samples are scanned here, not validated.
    -DSMTG_RUN_VST_VALIDATOR=OFF
)
fingerprint="sdk=$sdk ${options[*]}"

if [[ -f "$stamp" && "$(cat "$stamp")" == "$fingerprint" \
      && -x "$out/bin/moduleinfotool" && -d "$out/modules" ]]; then
    exit 0
fi
rm -f "$stamp"

generator=()
if command -v ninja >/dev/null 2>&1; then
    generator=(-G Ninja)
fi
if [[ -f "$build/CMakeCache.txt" ]] && ! grep -q "^CMAKE_HOME_DIRECTORY:INTERNAL=$sdk\$" "$build/CMakeCache.txt"; then
    rm -rf "$build"   # built from another SDK tree: CMake refuses to reuse it
fi

vst3_links_before="$(ls -A "$HOME/.vst3" 2>/dev/null || true)"

cmake -S "$sdk" -B "$build" "${generator[@]}" "${options[@]}" >&2
cmake --build "$build" --config Release -j"${SDK_BUILD_JOBS:-$(nproc)}" >&2

vst3_links_after="$(ls -A "$HOME/.vst3" 2>/dev/null || true)"
if [[ "$vst3_links_before" != "$vst3_links_after" ]]; then
    echo "build-sdk-samples: the SDK build changed $HOME/.vst3; remove what it added" >&2
    exit 1
fi

bundles=("$build"/VST3/Release/*.vst3)
if [[ ! -d "${bundles[0]}" ]]; then
    echo "build-sdk-samples: the SDK build produced no bundles under $build/VST3/Release" >&2
    exit 1
fi
tool="$build/bin/Release/moduleinfotool"
if [[ ! -x "$tool" ]]; then
    echo "build-sdk-samples: the SDK build produced no moduleinfotool at $tool" >&2
    exit 1
fi

rm -rf "$out/modules" "$out/bin"
mkdir -p "$out/modules" "$out/bin"
cp -a "${bundles[@]}" "$out/modules/"
cp -a "$tool" "$out/bin/moduleinfotool"

printf '%s' "$fingerprint" >"$stamp"
echo "build-sdk-samples: ${#bundles[@]} modules in $out/modules, moduleinfotool in $out/bin" >&2
