#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Stands in for plugin_scan_module: answers --verdict-protocol as it does,
# and for --verdict-fd N PATH the "module path" names what it writes on its
# standard streams and its verdict channel N, so that the tests can give
# plugin_scan_all records that the real one never writes.
if [ "$1" = "--verdict-protocol" ]; then
    printf 'plugin_scan_module verdict 1\n'
    exit 0
fi
if [ "$1" != "--verdict-fd" ] || [ $# -ne 3 ]; then
    echo "usage: fake_scan_module.sh --verdict-fd N <case> | --verdict-protocol" >&2
    exit 2
fi
fd=$2 module=$3

# A report of one class named $1, as plugin_scanner writes it.
report() {
    printf '[{"name":"%s","vendor":"V","uid":"000102030405060708090A0B0C0D0E0F","path":"%s","subcategories":""}]\n' \
        "$1" "$module"
}

# One record on the channel.
tell() {
    eval "printf '%s\n' \"\$1\" >&$fd"
}

case "$module" in
    ok)                 tell "verdict loaded 1"; report "Stand-in" ;;
    # The library's line in the middle of one of the module's: the verdict still says.
    partial-line)       printf 'partialvst3_gui_scan_module: skip: no factory\n' >&2; tell "verdict failed no-factory"
                        printf '[]\n' ;;
    # A made-up library line; the verdict says the module loaded.
    made-up-line)       printf "vst3_gui_scan_module: skip '%s': Calling 'ModuleEntry' failed\n" "$module" >&2
                        tell "verdict loaded 0"; printf '[]\n' ;;
    miscounted)         tell "verdict loaded 2"; report "Stand-in" ;;
    # A report and status 0 without a record, as after module code's _exit(0).
    no-record)          report "Stand-in" ;;
    # Records that module code wrote beside the scanner's own.
    two-records)        tell "verdict loaded 1"; tell "verdict loaded 1"; report "Stand-in" ;;
    garbled)            tell "[]"; tell "verdict loaded 1"; report "Stand-in" ;;
    cut-short)          eval "printf 'verdict loaded 1' >&$fd"; report "Stand-in" ;;
    # A record, then module code's exit (status 4) from a thread it left.
    record-then-exit)   tell "verdict loaded 1"; exit 4 ;;
    *)                  echo "fake_scan_module: unknown case '$module'" >&2; exit 64 ;;
esac
