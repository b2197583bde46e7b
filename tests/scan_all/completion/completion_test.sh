#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The bash completion of plugin_scan_all against the program:
#   completion_test.sh <completion file> <plugin_scan_all>
# It offers exactly the options that --help lists, the values that the
# options take, and folders (not files) for the paths.
set -euo pipefail
completion="$1" program="$2"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failures=0
fail() { printf 'FAIL: %s\n' "$*" >&2; failures=$((failures + 1)); }

# shellcheck source=/dev/null
source "$completion"
[[ "$(complete -p plugin_scan_all)" == "complete -F _plugin_scan_all plugin_scan_all" ]] \
    || fail "the completion is not registered for plugin_scan_all: $(complete -p plugin_scan_all 2>&1)"

# offers <expected, one per line> <words...>: completing the last word gives
# the expected words, in any order.
offers() {
    local expected="$1"
    shift
    COMP_WORDS=("$@")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMPREPLY=()
    _plugin_scan_all
    local got
    got="$(printf '%s\n' "${COMPREPLY[@]}" | sed '/^$/d' | LC_ALL=C sort)"
    expected="$(printf '%s\n' "$expected" | sed '/^$/d' | LC_ALL=C sort)"
    [[ "$got" == "$expected" ]] || fail "$* -> [$(tr '\n' ' ' <<<"$got")], wanted [$(tr '\n' ' ' <<<"$expected")]"
}

# The options of --help: each word of its option lines that begins with "-".
help_options="$("$program" --help | sed -n 's/^  \(-[^ ].*\)$/\1/p' \
    | sed -E 's/  .*//; s/ [A-Z][A-Z]*//g; s/ (check|prefer)//' | tr ', ' '\n\n' | sed '/^$/d' | LC_ALL=C sort -u)"
(($(wc -l <<<"$help_options") >= 10)) || fail "too few options read from --help: $help_options"
offers "$help_options" plugin_scan_all -
offers $'--rescan\n--rescan-failed' plugin_scan_all --res
offers $'jsonl\ntable' plugin_scan_all --format ""
offers "table" plugin_scan_all --format t
offers $'jsonl\ntable' plugin_scan_all --format =
offers "table" plugin_scan_all --format = ta
offers $'check\nprefer' plugin_scan_all -j4 --moduleinfo ""
offers "" plugin_scan_all --jobs ""
offers "" plugin_scan_all --timeout 1
offers "" plugin_scan_all --progress-fd ""

cd "$work"
mkdir -p plugs/Some.vst3 "with space"
: >file.txt
offers "plugs" plugin_scan_all pl
offers $'plugs\nwith space' plugin_scan_all ""
offers "plugs/Some.vst3" plugin_scan_all -q plugs/
offers "plugs" plugin_scan_all --cache p
offers "file.txt" plugin_scan_all --scanner fi
offers "file.txt" plugin_scan_all --describe --probe fi
# A path to grant may be a file or a folder.
offers $'file.txt\nplugs\nwith space' plugin_scan_all --sandbox-read ""
offers "plugs" plugin_scan_all --sandbox-read = pl
offers $'--describe' plugin_scan_all --desc
# After "--" every word is a path, whatever it begins with.
mkdir -- -odd
offers "-odd" plugin_scan_all -- -o

((failures == 0)) || { echo "$failures failure(s)" >&2; exit 1; }
echo "completion: all cases pass"
