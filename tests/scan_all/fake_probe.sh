#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Stands in for plugin_probe [--verdict-fd N] [--skip UID ...] [--] PATH:
# the "module path" names the line it prints and the records it tells on its
# channel N, if any, so that the tests can give plugin_scan_all lines and
# records that the real probe never writes. Each run writes a line of the
# classes it skips to $FAKE_PROBE_RUNS, where that is set.
fd=
if [ "$1" = "--verdict-fd" ] && [ $# -ge 3 ]; then
    fd=$2
    shift 2
fi
skips=0
skipped=
while [ "$1" = "--skip" ] && [ $# -ge 3 ]; do
    skips=$((skips + 1))
    skipped="$skipped $2"
    shift 2
done
[ "$1" = "--" ] && shift
if [ $# -ne 1 ]; then
    echo "usage: fake_probe.sh [--verdict-fd N] [--skip UID ...] [--] <case>" >&2
    exit 2
fi
module=$1
[ -z "$FAKE_PROBE_RUNS" ] || printf 'run%s\n' "$skipped" >>"$FAKE_PROBE_RUNS"

tell() {
    [ -z "$fd" ] || eval "printf '%s\n' \"\$1\" >&$fd"
}

# A line of a module whose one class is a controller (no audio class), with
# $1 in the place of its sub-categories' list.
line() {
    printf '{"path":"%s","factory":{"vendor":"V","url":"","email":"","flags":{"unicode":true,' "$module"
    printf '"classes_discardable":false,"component_non_discardable":false}},"classes":[{"uid":'
    printf '"000102030405060708090A0B0C0D0E0F","category":"Component Controller Class","name":"C","vendor":"V",'
    printf '"version":"","sdk_version":"","subcategories":%s,"class_flags":0,"cardinality":1,"snapshots":[]}]}\n' "$1"
}

described() {
    tell "stage loaded"
    tell "verdict described"
}

case "$module" in
    described)          described; line '[]' ;;
    # 3,000 levels of arrays where the schema has a list of strings.
    deep-line)          described
                        line "$(head -c 3000 /dev/zero | tr '\0' '[')$(head -c 3000 /dev/zero | tr '\0' ']')" ;;
    # 16 MiB of empty sub-categories: a line of the schema's shape.
    huge-line)          described
                        line "[$(head -c 5592404 /dev/zero | tr '\0' '\n' | sed 's/^/""/' | paste -sd, -)]" ;;
    carriage-return)    described; line '[]' | sed 's/,"classes"/,\r"classes"/' ;;
    another-path)       described; line '[]' | sed "s|\"path\":\"$module\"|\"path\":\"/usr/lib/vst3/Other.vst3\"|" ;;
    # A line and status 0 without a verdict, as after module code's _exit(0).
    no-verdict)         tell "stage loaded"; line '[]' ;;
    # Hangs in the module's entry function, or in its class's initialize.
    hangs-loading)      exec sleep 600 ;;
    hangs-in-a-class)   tell "stage loaded"; tell "stage 000102030405060708090A0B0C0D0E0F initialize"; exec sleep 600 ;;
    # Crashes, or hangs, in another class each time: the one after those skipped.
    crashes-in-each-class)
                        tell "stage loaded"; tell "stage $(printf '%032X' "$skips") initialize"; kill -SEGV $$ ;;
    hangs-in-each-class)
                        tell "stage loaded"; tell "stage $(printf '%032X' "$skips") activate"; exec sleep 600 ;;
    *)                  echo "fake_probe: unknown case '$module'" >&2; exit 64 ;;
esac
