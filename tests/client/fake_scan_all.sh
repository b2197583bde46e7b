#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Stands in for plugin_scan_all: the first path (after "--") names what to
# do, so the tests can give the client output that plugin_scan_all never
# writes. Each case forks at most one sleep, which ends within ten minutes.

# The command line as the client gave it, one argument a line.
if [ -n "$CLIENT_TEST_ARGUMENTS" ]; then
    printf '%s\n' "$0" "$@" >"$CLIENT_TEST_ARGUMENTS"
fi

# The arguments before the paths are the client's options.
while [ $# -gt 0 ] && [ "$1" != "--" ]; do
    shift
done
shift

# A result line of plugin_scan_all for the module $1.
result() {
    printf '{"path":"%s","status":"failed","plugins":[],"exit":0,"signal":null,"diagnostics":"","reason":"load-failed","sandbox":false,"sandbox_refused":[],"index":0,"cached":false}\n' "$1"
}

case "$1" in
    not-json)            printf 'this is not JSON\n'; sleep 600 & wait ;;
    not-a-result)        printf '{"path":"x","status":"ok"}\n'; sleep 600 & wait ;;
    not-an-event)        result "$1"; printf '{"total":1}\n' >&3; sleep 600 & wait ;;
    cut-line)            result "$1"; printf '{"path":"cut' ;;
    cut-event)           printf '{"event":"listed"' >&3 ;;
    status-3)            echo "fake: first line" >&2; printf 'fake: what went wrong\033[2J\n' >&2; exit 3 ;;
    killed)              kill -USR1 $$ ;;
    messages)            echo "fake: a warning" >&2; result "$1"; printf 'fake: no newline' >&2 ;;
    # Ignores SIGTERM, and so does its sleep: only SIGKILL ends them.
    ignores-stop)        trap '' TERM; printf '{"event":"listed","total":1}\n' >&3; sleep 600 ;;
    arguments)           ;;
    *)                   echo "fake_scan_all.sh: no case '$1'" >&2; exit 99 ;;
esac
