#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The EXIT STATUS section of a man page against the program it describes:
#   man_exit_status_test.sh plugin_scanner|plugin_probe|plugin_sandbox|plugin_scan_all <page> <program> <fixtures-dir>
# Each case runs the program, names the end it must come to ("exit N" or
# "signal N") and a phrase that the page's paragraph for that status must
# hold (the paragraph without a status, for what plugin_sandbox hands on), so
# a page that gives a situation the wrong status fails, and so does a program
# that ends otherwise. Every status that the page lists needs a case, or a
# reason, said by the page, why no command line brings it about.
set -euo pipefail
which="$1" page="$2" program="$3" fixtures="$4"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failures=0
fail() { printf 'FAIL: %s\n' "$*" >&2; failures=$((failures + 1)); }

# The section's paragraphs, one per line: "<status>\t<text>" for each listed
# status, "\t<text>" for the others.
paragraphs="$(groff -man -Tutf8 -rLL=4000n -P-cbou "$page" 2>/dev/null \
    | sed -n '/^EXIT STATUS/,/^[A-Z]/{/^       /p}' \
    | sed -E 's/^       ([0-9]+(\+N)?)  +/\1\t/; t; s/^       /\t/')"
statuses="$(cut -f1 <<<"$paragraphs" | grep . | sort -u || true)"
[[ -n $statuses ]] || { echo "FAIL: no statuses in the EXIT STATUS section of $page" >&2; exit 1; }
covered=""

# says <status> <phrase>: the paragraph of <status> ("" for the others) holds
# <phrase>.
says() {
    local status="$1" phrase="$2"
    awk -F'\t' -v status="$status" '$1 == status { print $2 }' <<<"$paragraphs" | grep -qF -- "$phrase" \
        || fail "the EXIT STATUS paragraph${1:+ of $1} in $page does not say '$phrase'"
}

# end_of <command...>: runs the command; $work/end says how it ended,
# "exit N" or "signal N".
end_of() {
    perl -e '
        my $end = shift;
        system { $ARGV[0] } @ARGV;
        my $status = $?;
        open(my $out, ">", $end) or die "$end: $!";
        print $out (($status & 127) ? "signal " . ($status & 127) : "exit " . ($status >> 8));
        ' "$work/end" "$@"
}

# ends <status> <end> <phrase> -- <command...>: the command ends as <end>,
# which the page's paragraph of <status> gives with <phrase>.
ends() {
    local status="$1" want="$2" phrase="$3"
    shift 4
    covered+="$status"$'\n'
    says "$status" "$phrase"
    : >"$work/end"
    end_of "$@" </dev/null >/dev/null 2>"$work/err"
    local got
    got="$(cat "$work/end")"
    [[ $got == "$want" ]] || fail "$*: $got, the page gives $want ('$phrase'); stderr: $(head -c 500 "$work/err")"
}

# unreached <status> <phrase>: no command line brings the status about, as the
# page says with <phrase>.
unreached() {
    covered+="$1"$'\n'
    says "$1" "$2"
}

# ends_on_signal <status> <end> <phrase> <signal> -- <command...>: the command,
# given --progress-fd 3 and a module that hangs, is sent <signal> once its
# scan has started; it ends as <end>.
ends_on_signal() {
    local status="$1" want="$2" phrase="$3" signal="$4"
    shift 5
    covered+="$status"$'\n'
    says "$status" "$phrase"
    : >"$work/progress"
    : >"$work/end"
    local got
    # The program writes the events that the watcher reads.
    # shellcheck disable=SC2094
    perl -e '
        my ($end, $signal, $progress, @command) = @ARGV;
        my $pid = fork // die "fork: $!";
        if ($pid == 0) { exec { $command[0] } @command; exit 127 }
        # The signal goes once the scan runs, within 30 s.
        my $started = 0;
        for (1 .. 300) {
            open(my $events, "<", $progress) or last;
            if (grep { /"event":"started"/ } <$events>) { $started = 1; last }
            select(undef, undef, undef, 0.1);
        }
        kill($started ? $signal : "KILL", $pid);
        waitpid($pid, 0);
        my $status = $?;
        open(my $out, ">", $end) or die "$end: $!";
        print $out $started ? (($status & 127) ? "signal " . ($status & 127) : "exit " . ($status >> 8))
                            : "never started";
        ' "$work/end" "$signal" "$work/progress" "$@" 3>"$work/progress" </dev/null >/dev/null 2>"$work/err"
    got="$(cat "$work/end")"
    [[ $got == "$want" ]] || fail "SIG$signal to $*: $got, the page gives $want ('$phrase'); stderr: $(head -c 500 "$work/err")"
}

module="$fixtures/two_audio.vst3"
missing="$work/Missing.vst3"
: >"$work/not_executable"
# A user namespace whose limit of PID namespaces is 0.
without_namespaces=(unshare --user --map-root-user sh -c 'echo 0 >/proc/sys/user/max_pid_namespaces && exec "$@"' sh)
# A name without a slash that PATH does not have.
absent="no_such_program_$$_$RANDOM"

case "$which" in
plugin_scanner)
    ends 0 "exit 0" "listing or scan done" -- "$program" --list
    ends 0 "exit 0" "scan done" -- "$program" "$module"
    ends 0 "exit 0" "an empty report included" -- "$program" "$missing"
    ends 2 "exit 2" "no argument" -- "$program"
    unreached 3 "no command line of plugin_scanner brings this about"
    ends 4 "exit 4" "module code called exit" -- "$program" "$fixtures/entry_exits.vst3"
    ends 4 "exit 4" "quick_exit" -- "$program" "$fixtures/entry_quick_exits.vst3"
    ends 4 "exit 4" "pthread_exit during the scan" -- "$program" "$fixtures/entry_thread_exits.vst3"
    ends 101 "exit 101" "argument 0 or 1 is not valid UTF-8" -- "$program" $'\xff.vst3'
    ends 101 "exit 101" "a write to standard output or standard error failed" \
        -- sh -c 'exec "$@" >/dev/full' sh "$program" "$module"
    ends 101 "exit 101" "a write to standard output or standard error failed" \
        -- sh -c 'exec "$@" 2>/dev/full' sh "$program" "$missing"
    ;;
plugin_probe)
    ends 0 "exit 0" "the line is written" -- "$program" "$module"
    ends 0 "exit 0" "a module that cannot be loaded included" -- "$program" "$missing"
    ends 0 "exit 0" "the text of --help or --version" -- "$program" --help
    ends 0 "exit 0" "the text of --help or --version" -- "$program" --version
    ends 2 "exit 2" "no argument" -- "$program"
    ends 2 "exit 2" "an unknown option" -- "$program" --bogus "$module"
    ends 2 "exit 2" "a --skip that is no uid" -- "$program" --skip 0 "$module"
    ends 2 "exit 2" "an option without its value" -- "$program" --verdict-fd 3
    ends 2 "exit 2" "more than one path" -- "$program" "$module" "$module"
    ends 2 "exit 2" "a descriptor that is not open" -- sh -c 'exec "$@" 9>&-' sh "$program" --verdict-fd 9 "$module"
    ends 2 "exit 2" "not above 2" -- "$program" --verdict-fd 2 "$module"
    ends 4 "exit 4" "in its entry function" -- "$program" "$fixtures/entry_exits.vst3"
    ends 4 "exit 4" "a constructor or destructor of a plug-in object" \
        -- "$program" "$fixtures/instance_exit_in_constructor.vst3"
    ends 4 "exit 4" "pthread_exit on the probe's thread" -- "$program" "$fixtures/entry_thread_exits.vst3"
    ends 4 "exit 4" "a step of a class such as its initialize" \
        -- "$program" "$fixtures/instance_initialize_thread_exits.vst3"
    ends 101 "exit 101" "argument 0 or the path is not valid UTF-8" -- "$program" $'\xff.vst3'
    ends 101 "exit 101" "wherever it stands" \
        -- sh -c 'exec "$@" 3>/dev/null' sh "$program" --verdict-fd 3 -- $'\xff.vst3'
    ends 101 "exit 101" "a write to standard output or standard error failed" \
        -- sh -c 'exec "$@" >/dev/full' sh "$program" "$module"
    ends "" "signal 11" "A crash in module code ends the probe by its signal" \
        -- "$program" "$fixtures/entry_segfault.vst3"
    ends "" "signal 6" "the module's exit function" -- "$program" "$fixtures/exit_throws.vst3"
    ends "" "signal 11" "in the module's exit function: after the line" \
        -- "$program" "$fixtures/instance_exit_segfault.vst3"
    ;;
plugin_sandbox)
    ends "" "exit 3" "exit status, unchanged" -- "$program" -- sh -c 'exit 3'
    ends "" "exit 3" "exit status, unchanged" -- "$program" --sandbox "$module" -- /bin/sh -c 'exit 3'
    ends "" "signal 15" "dies of the same signal" -- "$program" -- sh -c 'kill -TERM $$'
    ends 125 "exit 125" "a bad command line" -- "$program" --bogus true
    ends 125 "exit 125" "no namespace to be had" -- "${without_namespaces[@]}" "$program" -- true
    ends 125 "exit 125" "named without a slash for which PATH holds no executable file" \
        -- "$program" --sandbox "$module" -- "$absent"
    ends 126 "exit 126" "was found but could not be run" -- "$program" -- "$work/not_executable"
    ends 126 "exit 126" "was found but could not be run" -- "$program" --sandbox "$module" -- "$work/not_executable"
    ends 126 "exit 126" "a folder" -- "$program" -- "$work"
    ends 127 "exit 127" "a path that does not exist" -- "$program" -- "$work/missing"
    ends 127 "exit 127" "a path that does not exist" -- "$program" --sandbox "$module" -- "$work/missing"
    ends 127 "exit 127" "without --sandbox, a name without a slash that is not in PATH" -- "$program" -- "$absent"
    ends 127 "exit 127" "a name without a slash that is not in PATH" \
        -- "${without_namespaces[@]}" "$program" --fallback -- "$absent"
    ;;
plugin_scan_all)
    mkdir "$work/alone" && cp "$program" "$work/alone/"
    hangs="$fixtures/entry_hangs.vst3"
    ends 0 "exit 0" "every module got its line" -- "$program" "$module"
    ends 0 "exit 0" "whatever its status" -- "$program" "$fixtures/entry_false.vst3" "$fixtures/entry_segfault.vst3"
    ends 1 "exit 1" "cannot be run" -- "$work/alone/plugin_scan_all" "$module"
    ends 1 "exit 1" "the output or the progress events cannot be written" \
        -- sh -c 'exec "$@" >&-' sh "$program" "$module"
    ends 1 "exit 1" "the output or the progress events cannot be written" \
        -- sh -c 'exec "$@" 3>&-' sh "$program" --progress-fd 3 "$module"
    ends 1 "exit 1" "or its folder cannot be used" -- "$program" --cache "$work/not_executable" "$module"
    # Standard output a pipe whose reader is gone before the run starts.
    ends 1 "exit 1" "the reader gone included" \
        -- perl -e 'pipe(my $r, my $w) or die; close $r; open(STDOUT, ">&", $w) or die; exec @ARGV or die' \
        "$program" "$module"
    ends 2 "exit 2" "a bad command line" -- "$program" --bogus
    ends_on_signal "128+N" "exit 143" "SIGTERM" TERM -- "$program" --progress-fd 3 --timeout 20 "$hangs"
    ends_on_signal "128+N" "exit 129" "SIGHUP" HUP -- "$program" --progress-fd 3 --timeout 20 "$hangs"
    ends_on_signal "128+N" "exit 138" "SIGUSR1" USR1 -- "$program" --progress-fd 3 --timeout 20 "$hangs"
    # Ignored at the start, as under nohup: the run goes on to the scan's time limit.
    ends_on_signal "128+N" "exit 0" "stays ignored" HUP \
        -- sh -c 'trap "" HUP && exec "$@"' sh "$program" --progress-fd 3 --timeout 2 "$hangs"
    ;;
*)
    echo "usage: man_exit_status_test.sh plugin_scanner|plugin_probe|plugin_sandbox|plugin_scan_all <page> <program> <fixtures-dir>" >&2
    exit 2
    ;;
esac

while read -r status; do
    grep -qxF -- "$status" <<<"$covered" || fail "status $status of $page has no case here"
done <<<"$statuses"
if ((failures)); then
    echo "$failures failed" >&2
    exit 1
fi
echo "$(grep -c . <<<"$statuses") statuses of $page checked against $program"
