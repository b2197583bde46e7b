#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs a command in a private X session: its own Xvfb display and an empty,
# temporary HOME (GNUSTEP_USER_ROOT inside it), so that windows reach no
# user's display and GUI toolkits write nothing into the user's home.
#   scripts/with-display.sh COMMAND [ARG...]
#   scripts/with-display.sh --no-display COMMAND [ARG...]   the same without any display
# Without Xvfb the command runs without a display (DISPLAY unset) and a note
# goes to stderr. The command's exit status is passed on.
#
# Every wait is bounded, so that a test run through this script cannot hang on
# its X server:
# - Xvfb picks a free display number itself (-displayfd): each run has its own
#   server. Servers that start at the same moment each bind the number they try
#   or move on to the next; their logs then say "server already running" for
#   the numbers they skipped, which is that search, not a shared display.
# - A server gets XVFB_START_SECONDS (default 30) to say it accepts
#   connections. One that does not, or that ends right after, is stopped and
#   another is started, three times in all; after that the script fails
#   (status 1) with the servers' logs, without running the command.
# - At the end the server gets SIGTERM, then SIGKILL if it has not ended within
#   5 seconds (an X server can miss a SIGTERM that comes early in its start).
# - The server has SIGKILL as its parent-death signal: when this script is
#   killed (a test's time limit), the server goes with it.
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

start_seconds="${XVFB_START_SECONDS:-30}"
stop_seconds=5
attempts=3

session="$(mktemp -d "${TMPDIR:-/tmp}/with-display.XXXXXX")"
xvfb_pid=""
display_number=""

# Polls until process $1 has ended, for at most $2 seconds; 0 when it ended.
# The server is our child, so `wait` reaps it and kill -0 then fails.
ended_within() {
    local pid="$1" tenths=$(($2 * 10))
    while ((tenths-- > 0)); do
        kill -0 "$pid" 2>/dev/null || return 0
        sleep 0.1
    done
    ! kill -0 "$pid" 2>/dev/null
}

stop_xvfb() {
    [[ -n "$xvfb_pid" ]] || return 0
    kill -TERM "$xvfb_pid" 2>/dev/null || true
    if ! ended_within "$xvfb_pid" "$stop_seconds"; then
        echo "with-display: Xvfb (pid $xvfb_pid) ignored SIGTERM for ${stop_seconds} s; killing it" >&2
        kill -KILL "$xvfb_pid" 2>/dev/null || true
    fi
    wait "$xvfb_pid" 2>/dev/null || true
    # A killed server leaves its lock file and socket behind; remove them
    # when they are still this server's.
    if [[ -n "$display_number" ]]; then
        local lock="/tmp/.X${display_number}-lock"
        if [[ -f "$lock" ]] && [[ "$(tr -d '[:space:]' <"$lock" 2>/dev/null)" == "$xvfb_pid" ]]; then
            rm -f "$lock" "/tmp/.X11-unix/X${display_number}"
        fi
    fi
    xvfb_pid=""
    display_number=""
}

cleanup() {
    stop_xvfb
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

# Starts one server; 0 once it accepts connections and is still running.
start_xvfb() {
    local attempt="$1" log="$session/xvfb-$1.log" number_file="$session/display-$1"
    setpriv --pdeathsig KILL -- \
        Xvfb -displayfd 3 -nolisten tcp -noreset -screen 0 1024x768x24 \
        3>"$number_file" >"$log" 2>&1 </dev/null &
    xvfb_pid=$!
    local tenths=$((start_seconds * 10))
    while ((tenths-- > 0)) && [[ ! -s "$number_file" ]] && kill -0 "$xvfb_pid" 2>/dev/null; do
        sleep 0.1
    done
    # The server writes the number once it listens.
    if [[ "$(cat "$number_file")" =~ ^[0-9]+$ ]]; then
        display_number="$(cat "$number_file")"
    fi
    if [[ -z "$display_number" ]]; then
        if kill -0 "$xvfb_pid" 2>/dev/null; then
            echo "with-display: Xvfb (try $attempt of $attempts) gave no display within ${start_seconds} s" >&2
        else
            echo "with-display: Xvfb (try $attempt of $attempts) ended before it gave a display" >&2
        fi
        return 1
    fi
    sleep 0.1
    if ! kill -0 "$xvfb_pid" 2>/dev/null; then
        echo "with-display: Xvfb (try $attempt of $attempts) ended right after it started" >&2
        return 1
    fi
}

if ((want_display)); then
    for ((attempt = 1; attempt <= attempts; attempt++)); do
        start_xvfb "$attempt" && break
        stop_xvfb
    done
    if [[ -z "$xvfb_pid" ]]; then
        for log in "$session"/xvfb-*.log; do
            sed "s|^|with-display: $(basename "$log"): |" "$log" >&2 || true
        done
        echo "with-display: no X display after $attempts tries; not running $1" >&2
        exit 1
    fi
    export DISPLAY=":$display_number"
fi

status=0
"$@" || status=$?
exit "$status"
