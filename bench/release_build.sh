# SPDX-License-Identifier: GPL-3.0-or-later
# Sourced by the benchmarks: release_build <build-dir> <target>... configures
# a Release build there when it has none, then builds the targets.
release_build() {
    local build="$1"
    shift
    if [[ ! -f "$build/CMakeCache.txt" ]]; then
        local generator=()
        command -v ninja >/dev/null && generator=(-G Ninja)
        cmake -S "$root" -B "$build" "${generator[@]}" -DCMAKE_BUILD_TYPE=Release >&2
    fi
    cmake --build "$build" --target "$@" -j"$(nproc)" >&2
}
