#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Stands in for plugin_check [--verdict-fd N] [--skip-check UID:CHECK ...]
# [--] PATH: each run ends in the first check of class
# 000102030405060708090A0B0C0D0E0F that it is not told to skip, by SIGSEGV,
# or where $FAKE_CHECKER_HANGS is set by hanging (a bounded sleep). Each run
# writes a line of the checks it skips to $FAKE_CHECKER_RUNS, where that is set.
fd=
if [ "$1" = "--verdict-fd" ] && [ $# -ge 3 ]; then
    fd=$2
    shift 2
fi
skips=0
skipped=
while [ "$1" = "--skip-check" ] && [ $# -ge 3 ]; do
    skips=$((skips + 1))
    skipped="$skipped $2"
    shift 2
done
[ "$1" = "--" ] && shift
if [ $# -ne 1 ]; then
    echo "usage: fake_checker.sh [--verdict-fd N] [--skip-check UID:CHECK ...] [--] <path>" >&2
    exit 2
fi
[ -z "$FAKE_CHECKER_RUNS" ] || printf 'run%s\n' "$skipped" >>"$FAKE_CHECKER_RUNS"

tell() {
    [ -z "$fd" ] || eval "printf '%s\n' \"\$1\" >&$fd"
}

uid=000102030405060708090A0B0C0D0E0F
set -- bus-info arrangements parameter-info initialize-twice activate-cycles unsupported-setup \
    process-formats block-sizes silent-tail no-output-changes second-thread inputs-untouched \
    instrument-notes state-round-trip controller-state automation-offsets random-parameters bypass cost
shift "$skips"
tell "stage loaded"
tell "stage $uid create"
tell "stage $uid $1"
if [ -n "$FAKE_CHECKER_HANGS" ]; then
    exec sleep 30
fi
kill -SEGV $$
