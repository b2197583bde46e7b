#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs what building and testing need, from Debian's archive, and fetches
# the VST 3 SDK. Safe to run again: installs only what is missing.
#   scripts/setup.sh          build dependencies
#   scripts/setup.sh --tests  also what the test suite needs
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

packages=(build-essential g++ cmake ninja-build pkg-config ca-certificates debian-archive-keyring
    nlohmann-json3-dev   # plugin_scan_all reads the scanners' reports with it
    libsqlite3-dev       # plugin_scan_all's cache
    libxxhash-dev        # the digests of its keys
    libseccomp-dev)      # the scan sandbox's system-call filter
if [[ "${1:-}" == "--tests" ]]; then
    packages+=(
        googletest libgtest-dev libgmock-dev                      # unit and end-to-end tests
        zam-plugins                                               # real third-party modules
        libx11-xcb-dev libxcb-util-dev libxcb-cursor-dev libxcb-xkb-dev libxcb-keysyms1-dev
        libxkbcommon-dev libxkbcommon-x11-dev libfontconfig1-dev libcairo2-dev
        libgtkmm-3.0-dev                                          # VSTGUI, for the SDK's samples with editors
        ardour                                                    # its VST 3 scanner, the probe's benchmark peer
        clang libclang-rt-14-dev valgrind                         # sanitizers, fuzzing, memcheck
        gobjc++ libgnustep-gui-dev gnustep-back0.29-cairo xvfb xauth  # editor panel under GNUstep
        hyperfine                                                 # benchmarks
        dpkg-dev file man-db groff-base lintian                   # packaging, man pages
        devscripts                                                # hardening-check of the packages
        python3-jsonschema                                        # every output line against the schema
    )
fi

missing=()
for package in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" \
        || missing+=("$package")
done
if ((${#missing[@]})); then
    if [[ $(id -u) -ne 0 ]]; then
        echo "setup: missing packages (run as root to install): ${missing[*]}" >&2
        exit 1
    fi
    echo "setup: installing ${missing[*]}" >&2
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -q >&2 || true
    apt-get install -y -q --no-install-recommends "${missing[@]}" >&2
fi

bash "$root/scripts/fetch-sdk.sh"
