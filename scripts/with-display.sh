#!/usr/bin/env bash
# Runs a command in a private X session: its own Xvfb display and an empty,
# temporary HOME (GNUSTEP_USER_ROOT inside it), so that windows reach no
# user's display and GUI toolkits write nothing into the user's home.
#   scripts/with-display.sh COMMAND [ARG...]
#   scripts/with-display.sh --no-display COMMAND [ARG...]   the same without any display
# Without Xvfb the command runs without a display (DISPLAY unset) and a note
# goes to stderr. The command's exit status is passed on.
set -euo pipefail

want_display=1
if [[ "${1:-}" == "--no-display" ]]; then
    want_display=0
    shift
fi
if (($# == 0)); then
    echo "usage: with-display.sh [--no-display] COMMAND [ARG...]" >&2
    exit 2
fi

session="$(mktemp -d "${TMPDIR:-/tmp}/with-display.XXXXXX")"
xvfb_pid=""
cleanup() {
    if [[ -n "$xvfb_pid" ]]; then
        kill "$xvfb_pid" 2>/dev/null || true
        wait "$xvfb_pid" 2>/dev/null || true
    fi
    rm -rf "$session"
}
trap cleanup EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM

mkdir "$session/home"
export HOME="$session/home"
export GNUSTEP_USER_ROOT="$session/home/GNUstep"
unset DISPLAY XAUTHORITY

if ((want_display)) && ! command -v Xvfb >/dev/null; then
    echo "with-display: Xvfb not found (Debian: xvfb); running without a display" >&2
    want_display=0
fi

if ((want_display)); then
    # Xvfb picks a free display number itself and writes it to the given
    # descriptor once it accepts connections.
    Xvfb -displayfd 3 -nolisten tcp -noreset -screen 0 1024x768x24 \
        3>"$session/display" >"$session/xvfb.log" 2>&1 &
    xvfb_pid=$!
    for ((tries = 0; tries < 200; tries++)); do
        [[ -s "$session/display" ]] && break
        if ! kill -0 "$xvfb_pid" 2>/dev/null; then
            break
        fi
        sleep 0.05
    done
    if [[ ! -s "$session/display" ]]; then
        echo "with-display: Xvfb did not start; running without a display" >&2
        sed 's/^/with-display: Xvfb: /' "$session/xvfb.log" >&2 || true
        kill "$xvfb_pid" 2>/dev/null || true
        xvfb_pid=""
    else
        export DISPLAY=":$(tr -d '[:space:]' <"$session/display")"
    fi
fi

status=0
"$@" || status=$?
exit "$status"
