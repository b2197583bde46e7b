#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Stands between plugin_scan_all and the real scanner and writes down each
# module it is run for, one line each, in the file $SCAN_LOG: the cache tests
# count the scans from it. $SCAN_DELAY (seconds) holds each scan back, so
# that a run can be caught half way. The question whether it tells verdicts
# is the real scanner's to answer, and no scan: it is not written down. The
# module is the last argument (after --verdict-fd N, where the real scanner
# takes it).
if [ "$1" = "--verdict-protocol" ]; then
    exec "$REAL_SCANNER" "$@"
fi
for module; do :; done
printf '%s\n' "$module" >>"$SCAN_LOG"
[ -n "$SCAN_DELAY" ] && sleep "$SCAN_DELAY"
exec "$REAL_SCANNER" "$@"
