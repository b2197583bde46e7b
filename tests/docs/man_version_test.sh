#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Every man page's version against the build's:
#   man_version_test.sh <version> <man-folder>
# The .TH line of each page names the release it documents, as
# "plugin_scanner <version>" in its fifth field.
set -euo pipefail
version="$1" folder="$2"
failures=0
fail() { printf 'FAIL: %s\n' "$*" >&2; failures=$((failures + 1)); }

shopt -s nullglob
pages=("$folder"/*.[1-9])
((${#pages[@]})) || { echo "FAIL: no man pages in $folder" >&2; exit 1; }
for page in "${pages[@]}"; do
    mapfile -t headers < <(grep '^\.TH ' "$page" || true)
    if ((${#headers[@]} != 1)); then
        fail "$page has ${#headers[@]} .TH lines, not one"
        continue
    fi
    # .TH NAME SECTION DATE "SOURCE VERSION" "MANUAL"
    if [[ ${headers[0]} =~ ^\.TH\ [^\ ]+\ [^\ ]+\ [^\ ]+\ \"plugin_scanner\ ([^\"]*)\" ]]; then
        [[ ${BASH_REMATCH[1]} == "$version" ]] \
            || fail "$page documents plugin_scanner ${BASH_REMATCH[1]}; the build is $version"
    else
        fail "$page: its .TH line names no \"plugin_scanner <version>\": ${headers[0]}"
    fi
done
if ((failures)); then
    echo "$failures failed" >&2
    exit 1
fi
echo "${#pages[@]} man pages document plugin_scanner $version"
