#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Stands in for plugin_scanner: the "module path" names what to do, so the
# tests can give plugin_scan_all child output that the real scanner never
# writes. It tells no verdict: asked --verdict-protocol, it takes that for a
# case it does not know.

# A report of one class named $2 for the module $1, as plugin_scanner writes it.
report() {
    printf '[{"name":"%s","vendor":"V","uid":"000102030405060708090A0B0C0D0E0F","path":"%s","subcategories":""}]\n' \
        "$2" "$1"
}

case "$1" in
    spaced-report)      printf '[ 1 , {"a":"\\u00e9"} ]\n' ;;
    report-and-note)    report "$1" x; echo "a note" >&2 ;;
    no-newline)         printf '[]' ;;
    two-lines)          printf '[]\n[]\n' ;;
    not-json)           printf 'hello\n' ;;
    trailing-garbage)   printf '[] x\n' ;;
    nothing)            ;;
    chatter-only)       echo "a note" >&2 ;;
    exit-3)             printf '[]\n'; exit 3 ;;
    abort)              kill -ABRT $$ ;;
    not-utf8-stderr)    printf 'bad \351 byte\n' >&2; printf '[]\n' ;;
    # A descendant in the child's group that outlives it, holding its pipes.
    lingering-child)    sleep 300 & printf '[]\n' ;;
    # One that leaves the group as well.
    escaped-child)      setsid sleep 300 & printf '[]\n' ;;
    # Writes more to stderr than a pipe holds, then reports.
    chatty)             i=0; while [ $i -lt 2000 ]; do echo "line $i of noise that fills the pipe" >&2; i=$((i+1)); done
                        report "$1" chatty ;;
    # Says whether descriptor N came down to it.
    fd-*)               [ -e "/proc/$$/fd/${1#fd-}" ] && echo "descriptor ${1#fd-} is open" >&2; printf '[]\n' ;;
    # A report line of a megabyte.
    big-report)         report "$1" "$(head -c 1000000 /dev/zero | tr '\0' x)" ;;
    # A little more control bytes on stderr than are kept (1 MiB), then [].
    control-flood)      head -c 1048676 /dev/zero | tr '\0' '\1' >&2; printf '[]\n' ;;
    # Never ends.
    hang)               exec sleep 600 ;;
    # Writes to stdout without end, as fast as it can.
    flood)              exec yes ;;
    *)                  echo "fake_scanner: unknown case '$1'" >&2; exit 64 ;;
esac
