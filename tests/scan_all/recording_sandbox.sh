#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Stands in for plugin_sandbox beside a copy of plugin_scan_all: writes down
# its command line in the file $SANDBOX_LOG (one argument a line, then an
# empty line), tells its starter on descriptor 3, as plugin_sandbox does,
# that the program runs (under no policy: it sandboxes nothing), and runs
# the program that follows "--".
printf '%s\n' "$0" "$@" "" >>"$SANDBOX_LOG"
# sandbox::StartRecord: this process's pid, error 0, policy 0 (little-endian).
pid=$$
printf "$(printf '\\%03o' $((pid & 255)) $((pid >> 8 & 255)) $((pid >> 16 & 255)) $((pid >> 24 & 255)))\\000\\000\\000\\000\\000\\000\\000\\000" >&3
exec 3>&-
while [ $# -gt 0 ] && [ "$1" != "--" ]; do
    shift
done
shift
exec "$@"
