#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Stands between plugin_scan_all and the real scanner and writes down each
# module it is run for, one line each, in the file $SCAN_LOG: the cache tests
# count the scans from it. $SCAN_DELAY (seconds) holds each scan back, so
# that a run can be caught half way.
printf '%s\n' "$1" >>"$SCAN_LOG"
[ -n "$SCAN_DELAY" ] && sleep "$SCAN_DELAY"
exec "$REAL_SCANNER" "$@"
