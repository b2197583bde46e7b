#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The DIAGNOSTICS section of a man page against the program it describes:
#   man_diagnostics_test.sh plugin_scan_all <page> <program> <fixtures-dir>
#   man_diagnostics_test.sh plugin_scanner  <page> <program> <fixtures-dir>
#   man_diagnostics_test.sh plugin_sandbox  <page> <program> <fixtures-dir>
#   man_diagnostics_test.sh plugin_probe    <page> <program> <fixtures-dir>
# Each documented line has a case here that makes the program print it (or,
# where no test can bring the situation about, one that finds the line's text
# in the program); the printed line must be an instance of the documented one
# (its italic words standing for any text) and come with the documented
# status. A documented line without a case fails, and so does a case whose
# line the page does not document.
set -euo pipefail
which="$1" page="$2" program="$3" fixtures="$4"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failures=0
fail() { printf 'FAIL: %s\n' "$*" >&2; failures=$((failures + 1)); }

# The documented lines: the tags of the DIAGNOSTICS section, one per line.
documented="$(groff -man -Tutf8 -rLL=4000n -P-cbou "$page" 2>/dev/null \
    | sed -n '/^DIAGNOSTICS/,/^[A-Z]/p' | sed -n 's/^       \([a-z][a-z_0-9]*: .*\)$/\1/p; s/^       \(usage: .*\)$/\1/p' | sort -u)"
[[ -n $documented ]] || { echo "FAIL: no DIAGNOSTICS lines in $page" >&2; exit 1; }
covered=""

# instance_of <line> <documented> <placeholder...>: the line is the documented
# one with each placeholder word replaced by some text.
instance_of() {
    local line="$1" template="$2" word
    shift 2
    template="${template% (or *)}"
    local pattern
    pattern="$(printf '%s' "$template" | sed 's/[][\.*^$+?(){}|/]/\\&/g')"
    for word in "$@"; do
        pattern="$(printf '%s' "$pattern" | sed "s/\\b$word\\b/.+/g")"
    done
    grep -qxE -- "$pattern" <<<"$line"
}

# prints <documented> <status> <line> <placeholders> -- <command...>: the
# command ends with <status> and <line> is among its stderr lines.
prints() {
    local template="$1" want_status="$2" line="$3" placeholders="$4"
    shift 5
    covered+="$template"$'\n'
    grep -qxF -- "$template" <<<"$documented" || fail "not documented in $page: $template"
    # shellcheck disable=SC2086  # the placeholders are words
    instance_of "$line" "$template" $placeholders || fail "'$line' is not an instance of '$template'"
    local status=0
    "$@" >"$work/out" 2>"$work/err" || status=$?
    [[ $status == "$want_status" ]] || fail "$*: status $status, documented $want_status ($template)"
    grep -qxF -- "$line" "$work/err" || fail "$*: stderr lacks '$line'; it was: $(cat "$work/err")"
}

# found <documented>: the documented line's fixed text is in the program, for
# a situation that no test here can bring about.
found() {
    local template="$1" fragment
    covered+="$template"$'\n'
    grep -qxF -- "$template" <<<"$documented" || fail "not documented in $page: $template"
    # The text after the "name: " that the program puts in front, up to the
    # first placeholder; its start, which a compiler keeps as one string.
    fragment="${template#*: }"
    fragment="${fragment%%\'*}"
    fragment="${fragment:0:24}"
    strings -n 8 "$program" >"$work/strings"
    grep -qF -- "$fragment" "$work/strings" || fail "$program has no text '$fragment'"
}

case "$which" in
plugin_scan_all)
    mkdir "$work/alone" && cp "$program" "$work/alone/"
    printf '\0\1\2 not a program' >"$work/not_a_program" && chmod +x "$work/not_a_program"
    : >"$work/not_executable"
    module="$fixtures/two_audio.vst3"
    prints "plugin_scan_all: unknown option 'argument' (see --help)" 2 \
        "plugin_scan_all: unknown option '--bogus' (see --help)" "argument" -- "$program" --bogus
    for value in 1e3 0 -1 1000000.5 ten; do
        prints "plugin_scan_all: --timeout wants a number of seconds above 0, not 'value' (see --help)" 2 \
            "plugin_scan_all: --timeout wants a number of seconds above 0, not '$value' (see --help)" "value" \
            -- "$program" --timeout "$value" "$module"
    done
    prints "plugin_scan_all: 'first' and 'second': give option once (see --help)" 2 \
        "plugin_scan_all: '--jobs 4' and '-j8': give --jobs once (see --help)" "first second option" \
        -- "$program" --jobs 4 -j8 "$module"
    prints "plugin_scan_all: 'first' and 'second' exclude each other (see --help)" 2 \
        "plugin_scan_all: '--cache=$work/c' and '-c' exclude each other (see --help)" "first second" \
        -- "$program" --cache="$work/c" -c "$module"
    prints "plugin_scan_all: cannot find the default cache folder: neither XDG_CACHE_HOME nor HOME is an absolute path" 1 \
        "plugin_scan_all: cannot find the default cache folder: neither XDG_CACHE_HOME nor HOME is an absolute path" "" \
        -- env -u XDG_CACHE_HOME HOME=relative "$program" -c "$module"
    # The page's upper bound is taken.
    "$program" --timeout 1000000 --help >/dev/null || fail "--timeout 1000000 refused; the page allows it"
    # Neither next to the program nor in the installation's libexec folder.
    prints "plugin_scan_all: cannot run the scanner 'scanner': error" 1 \
        "plugin_scan_all: cannot run the scanner '$work/libexec/plugin_scanner/plugin_scan_module': No such file or directory" \
        "scanner error" -- "$work/alone/plugin_scan_all" "$module"
    prints "plugin_scan_all: cannot run the scanner 'scanner': error" 1 \
        "plugin_scan_all: cannot run the scanner '$work/not_executable': Permission denied" \
        "scanner error" -- "$program" --scanner "$work/not_executable" "$module"
    prints "plugin_scan_all: cannot run the scanner 'scanner' for 'module': error" 1 \
        "plugin_scan_all: cannot run the scanner '$work/not_a_program' for '$module': Exec format error" \
        "scanner module error" -- "$program" --scanner "$work/not_a_program" "$module"
    found "plugin_scan_all: cannot find the plugin_scan_module next to this program; name a scanner with --scanner"
    # A scanner without the verdict channel.
    prints "plugin_scan_all: the scanner 'scanner' tells no verdict (it does not answer --verdict-protocol): its modules are judged from its report and standard error, which module code can write as well" 0 \
        "plugin_scan_all: the scanner '$(dirname "$program")/plugin_scanner' tells no verdict (it does not answer --verdict-protocol): its modules are judged from its report and standard error, which module code can write as well" \
        "scanner" -- "$program" --scanner "$(dirname "$program")/plugin_scanner" "$module"
    mkdir "$work/no_sandbox" && cp "$program" "$work/no_sandbox/"
    ln -s "$(dirname "$program")/plugin_scan_module" "$work/no_sandbox/plugin_scan_module"
    prints "plugin_scan_all: cannot run the plugin_sandbox 'sandbox': error" 1 \
        "plugin_scan_all: cannot run the plugin_sandbox '$work/no_sandbox/plugin_sandbox': No such file or directory" \
        "sandbox error" -- "$work/no_sandbox/plugin_scan_all" "$module"
    # --describe: the probe is looked for as the scanner is.
    prints "plugin_scan_all: cannot run the probe 'probe': error" 1 \
        "plugin_scan_all: cannot run the probe '$work/no_sandbox/plugin_probe': No such file or directory" \
        "probe error" -- "$work/no_sandbox/plugin_scan_all" --describe "$module"
    prints "plugin_scan_all: cannot run the probe 'probe': error" 1 \
        "plugin_scan_all: cannot run the probe '$work/not_executable': Permission denied" \
        "probe error" -- "$program" --describe --probe "$work/not_executable" "$module"
    found "plugin_scan_all: cannot find the plugin_probe next to this program; name it with --probe"
    # A user namespace whose limit of PID namespaces is 0.
    prints "plugin_scan_all: no namespaces for the scans (error): they run uncontained and unsandboxed, and what a module starts may outlive a run killed by SIGKILL" 0 \
        "plugin_scan_all: no namespaces for the scans (No space left on device): they run uncontained and unsandboxed, and what a module starts may outlive a run killed by SIGKILL" \
        "error" -- unshare --user --map-root-user sh -c 'echo 0 >/proc/sys/user/max_pid_namespaces && exec "$@"' sh \
        "$program" "$module"
    prints "plugin_scan_all: the scans cannot be sandboxed (reason) and --require-sandbox was given" 1 \
        "plugin_scan_all: the scans cannot be sandboxed (no namespaces: No space left on device) and --require-sandbox was given" \
        "reason" -- unshare --user --map-root-user sh -c 'echo 0 >/proc/sys/user/max_pid_namespaces && exec "$@"' sh \
        "$program" --require-sandbox "$module"
    # A kernel without Landlock, or one that refuses a part: the scan_all
    # tests bring them about with a system-call filter.
    found "plugin_scan_all: the kernel offers no Landlock: the scans run unsandboxed"
    found "plugin_scan_all: the scans' sandbox lacks: parts; the rest of it holds"
    # The counts depend on the descriptors that this shell hands down; the
    # shape of the line is what is checked.
    modules=()
    for _ in {1..16}; do modules+=("$module"); done
    fitted="$(bash -c 'ulimit -n 32 && exec "$@"' bash "$program" --jobs 16 "${modules[@]}" 2>&1 >/dev/null | head -1 || true)"
    prints "plugin_scan_all: running N scans at a time instead of M: the limit of open files (ulimit -n) is L" 0 \
        "$fitted" "N M L" -- bash -c 'ulimit -n 32 && exec "$@"' bash "$program" --jobs 16 "${modules[@]}"
    too_few="$(bash -c 'ulimit -n 8 && exec "$@"' bash "$program" "$module" 2>&1 >/dev/null | head -1 || true)"
    prints "plugin_scan_all: too few descriptors for one scan: the limit of open files (ulimit -n) is L and K are open" 1 \
        "$too_few" "L K" -- bash -c 'ulimit -n 8 && exec "$@"' bash "$program" "$module"
    # The cache: a folder that cannot be one, a database that cannot be a
    # file, then damage done to a cache that one run made.
    prints "plugin_scan_all: cannot use the cache folder 'dir': error" 1 \
        "plugin_scan_all: cannot use the cache folder '$work/not_executable': Not a directory" "dir error" \
        -- "$program" --cache "$work/not_executable" "$module"
    prints "plugin_scan_all: cannot use the cache folder 'dir': error" 1 \
        "plugin_scan_all: cannot use the cache folder '$module/cache': it is inside the module bundle '$module'" "dir error" \
        -- "$program" --cache "$module/cache" "$module"
    mkdir -p "$work/folder_cache/scan-cache.sqlite"
    prints "plugin_scan_all: cannot use the cache 'file': error" 1 \
        "plugin_scan_all: cannot use the cache '$work/folder_cache/scan-cache.sqlite': Is a directory" "file error" \
        -- "$program" --cache "$work/folder_cache" "$module"
    cache="$work/cache" database="$work/cache/scan-cache.sqlite"
    "$program" --cache "$cache" "$module" >/dev/null 2>&1 || fail "a run with --cache failed"
    # The user version is the big-endian number at offset 60 of the header.
    printf '\0\0\0\10' | dd of="$database" bs=1 seek=60 conv=notrunc status=none
    prints "plugin_scan_all: cache 'file' has format version N, not 7; starting it afresh" 0 \
        "plugin_scan_all: cache '$database' has format version 8, not 7; starting it afresh" "file N" \
        -- "$program" --cache "$cache" "$module"
    # One byte of the entry's line changed: its checksum no longer holds.
    offset="$(grep -obUa '"status":"' "$database" | head -1 | cut -d: -f1)"
    offset=$((offset + 10))
    printf 'M' | dd of="$database" bs=1 seek="$offset" conv=notrunc status=none
    prints "plugin_scan_all: cache entry for 'module' is damaged; scanning it again" 0 \
        "plugin_scan_all: cache entry for '$module' is damaged; scanning it again" "module" \
        -- "$program" --cache "$cache" "$module"
    # An entry whose checksum fails, left out of the lines listed.
    "$program" --cache "$cache" "$module" >/dev/null 2>&1 || fail "a run with --cache failed"
    offset="$(grep -obUa '"status":"' "$database" | head -1 | cut -d: -f1)"
    offset=$((offset + 10))
    printf 'M' | dd of="$database" bs=1 seek="$offset" conv=notrunc status=none
    prints "plugin_scan_all: cache entry for 'module' is damaged; not listed" 0 \
        "plugin_scan_all: cache entry for '$module' is damaged; not listed" "module" \
        -- "$program" --cache "$cache" --list-cached "$module"
    printf 'not a database at all' >"$database"
    prints "plugin_scan_all: cache 'file' is damaged (reason); setting it aside and starting afresh" 0 \
        "plugin_scan_all: cache '$database' is damaged (file is not a database); setting it aside and starting afresh" \
        "file reason" -- "$program" --cache "$cache" "$module"
    # A cache that only another user can write: brought about in the cache
    # tests, which run the program as another user.
    found "plugin_scan_all: cache 'file' can only be read (error); this run keeps nothing new"
    found "plugin_scan_all: cache 'file' can only be read: nothing forgotten"
    # A commit that fails (a full disk) cannot be brought about here.
    found "plugin_scan_all: cache 'file': error; this run keeps no more results"
    prints "plugin_scan_all: cannot write progress events to descriptor N: error" 1 \
        "plugin_scan_all: cannot write progress events to descriptor 3: Bad file descriptor" "N error" \
        -- sh -c 'exec "$@" 3>&-' sh "$program" --progress-fd 3 "$module"
    # Two copies of one module in folders that a sandboxed scan can pass.
    chmod 755 "$work" && mkdir -m 755 "$work/one" "$work/two"
    cp -r "$module" "$work/one/" && cp -r "$module" "$work/two/"
    uid="$("$program" "$module" 2>/dev/null | sed -n 's/^{"path":[^{]*{[^}]*"uid":"\([0-9A-F]*\)".*/\1/p')"
    prints "plugin_scan_all: class UID is offered by N modules: 'path', 'path'" 0 \
        "plugin_scan_all: class $uid is offered by 2 modules: '$work/one/two_audio.vst3', '$work/two/two_audio.vst3'" \
        "UID N path" -- "$program" "$work/one/two_audio.vst3" "$work/two/two_audio.vst3"
    # A reader of the events that goes away: brought about in the streaming tests.
    found "plugin_scan_all: progress events to descriptor N: error"
    # A reader that stops reading in the middle of a line, then a signal:
    # brought about in the process tests.
    found "plugin_scan_all: stdout: the last line written is incomplete (reason)"
    prints "plugin_scan_all: stdout: error" 1 "plugin_scan_all: stdout: No space left on device" "error" \
        -- sh -c '"$1" --help >/dev/full' sh "$program"
    ;;
plugin_scanner)
    missing="$work/Missing.vst3"
    prints "usage: plugin_scanner <path.vst3> | --list" 2 "usage: plugin_scanner <path.vst3> | --list" "" -- "$program"
    prints "vst3_gui_scan_module: skip 'path': reason" 0 \
        "vst3_gui_scan_module: skip '$missing': $missing is not a module directory." "path reason" -- "$program" "$missing"
    prints "vst3_gui_scan_module: 'path' claims n classes; only the first 10000 are read" 0 \
        "vst3_gui_scan_module: '$fixtures/absurd_count.vst3' claims 2147483647 classes; only the first 10000 are read" \
        "path n" -- "$program" "$fixtures/absurd_count.vst3"
    prints "vst3_gui_scan_module: exception for 'path': what" 0 \
        "vst3_gui_scan_module: exception for '$fixtures/entry_throws_std.vst3': fixture: ModuleEntry failed" "path what" \
        -- "$program" "$fixtures/entry_throws_std.vst3"
    prints "vst3_gui_scan_module: unknown exception for 'path'" 0 \
        "vst3_gui_scan_module: unknown exception for '$fixtures/entry_throws_int.vst3'" "path" \
        -- "$program" "$fixtures/entry_throws_int.vst3"
    prints "plugin_scanner: module 'path' ended the process by calling exit" 4 \
        "plugin_scanner: module '$fixtures/entry_exits.vst3' ended the process by calling exit" "path" \
        -- "$program" "$fixtures/entry_exits.vst3"
    prints "plugin_scanner: module 'path' ended the process by calling pthread_exit" 4 \
        "plugin_scanner: module '$fixtures/entry_thread_exits.vst3' ended the process by calling pthread_exit" "path" \
        -- "$program" "$fixtures/entry_thread_exits.vst3"
    # Argument 1 is checked for UTF-8 before the report could be written.
    found "serialize: path contains invalid UTF-8 characters"
    prints "plugin_scanner: argument 0 is not valid UTF-8 (or argument 1)" 101 \
        "plugin_scanner: argument 1 is not valid UTF-8" "0" -- "$program" $'\xff.vst3'
    prints "plugin_scanner: failed to write to stdout: error (or stderr)" 101 \
        "plugin_scanner: failed to write to stdout: No space left on device" "error" \
        -- sh -c '"$1" "$2" >/dev/full' sh "$program" "$fixtures/two_audio.vst3"
    ;;
plugin_sandbox)
    prints "plugin_sandbox: no program given; usage: plugin_sandbox [options] [--] PROGRAM [ARG ...]" 125 \
        "plugin_sandbox: no program given; usage: plugin_sandbox [options] [--] PROGRAM [ARG ...]" "" -- "$program"
    prints "plugin_sandbox: unknown option 'option'; see plugin_sandbox --help" 125 \
        "plugin_sandbox: unknown option '--bogus'; see plugin_sandbox --help" "option" -- "$program" --bogus true
    prints "plugin_sandbox: --report-fd wants an open descriptor above 2, not 'value'" 125 \
        "plugin_sandbox: --report-fd wants an open descriptor above 2, not '9'" "value" \
        -- "$program" --report-fd 9 true
    prints "plugin_sandbox: --pass-fd wants an open descriptor above 2, not 'value'" 125 \
        "plugin_sandbox: --pass-fd wants an open descriptor above 2, not '9'" "value" \
        -- sh -c 'exec "$@" 9>&-' sh "$program" --pass-fd 9 --sandbox "$fixtures/two_audio.vst3" -- true
    prints "plugin_sandbox: --pass-fd N is the report descriptor, which the program never gets" 125 \
        "plugin_sandbox: --pass-fd 5 is the report descriptor, which the program never gets" "N" \
        -- sh -c 'exec "$@" 5>/dev/null' sh "$program" --pass-fd 5 --report-fd 5 -- true
    prints "plugin_sandbox: cannot run 'program': error" 127 \
        "plugin_sandbox: cannot run '$work/missing': No such file or directory" "program error" \
        -- "$program" -- "$work/missing"
    : >"$work/not_executable"
    prints "plugin_sandbox: cannot run 'program': error" 126 \
        "plugin_sandbox: cannot run '$work/not_executable': Permission denied" "program error" \
        -- "$program" -- "$work/not_executable"
    prints "plugin_sandbox: --sandbox-read: cannot read 'path': error" 125 \
        "plugin_sandbox: --sandbox-read: cannot read '$work/missing': No such file or directory" "path error" \
        -- "$program" --sandbox-read "$work/missing" --sandbox "$fixtures/two_audio.vst3" -- true
    prints "plugin_sandbox: --sandbox-read: 'path' is the whole file system, which the sandbox exists to hold back" 125 \
        "plugin_sandbox: --sandbox-read: '/usr/..' is the whole file system, which the sandbox exists to hold back" \
        "path" -- "$program" --sandbox-read /usr/.. --sandbox "$fixtures/two_audio.vst3" -- true
    prints "plugin_sandbox: --sandbox-read is for a scan in the sandbox: give --sandbox BUNDLE too" 125 \
        "plugin_sandbox: --sandbox-read is for a scan in the sandbox: give --sandbox BUNDLE too" "" \
        -- "$program" --sandbox-read "$work" -- true
    # A bundle whose Resources lead out of it.
    mkdir -p "$work/outward" && cp -r "$fixtures/two_audio.vst3" "$work/outward/" && mkdir "$work/outside"
    ln -s "$work/outside" "$work/outward/two_audio.vst3/Contents/Resources"
    prints "plugin_sandbox: sandbox: the bundle's link link leads outside it, to target, which the scan cannot read" 0 \
        "plugin_sandbox: sandbox: the bundle's link Contents/Resources leads outside it, to $work/outside, which the scan cannot read" \
        "link target" -- "$program" --sandbox "$work/outward/two_audio.vst3" -- true
    for n in 1 2 3 4 5 6 7 8 9; do ln -s "$work/outside" "$work/outward/two_audio.vst3/Contents/link$n"; done
    prints "plugin_sandbox: sandbox: N more links of the bundle lead outside it, to what the scan cannot read" 0 \
        "plugin_sandbox: sandbox: 2 more links of the bundle lead outside it, to what the scan cannot read" \
        "N" -- "$program" --sandbox "$work/outward/two_audio.vst3" -- true
    # A user namespace whose limit of PID namespaces is 0.
    without_namespaces=(unshare --user --map-root-user sh -c 'echo 0 >/proc/sys/user/max_pid_namespaces && exec "$@"' sh)
    prints "plugin_sandbox: no namespaces to contain 'program': error" 125 \
        "plugin_sandbox: no namespaces to contain 'true': No space left on device" "program error" \
        -- "${without_namespaces[@]}" "$program" -- true
    prints "plugin_sandbox: no namespaces to contain 'program': error; running it uncontained" 3 \
        "plugin_sandbox: no namespaces to contain 'sh': No space left on device; running it uncontained" \
        "program error" -- "${without_namespaces[@]}" "$program" --fallback -- sh -c 'exit 3'
    # Failures of the system that no test here can bring about.
    found "plugin_sandbox: the sandbox of 'program' lacks: parts"
    prints "plugin_sandbox: cannot prepare the sandbox of 'program': error" 125 \
        "plugin_sandbox: cannot prepare the sandbox of 'no_such_scanner': No such file or directory" "program error" \
        -- "$program" --sandbox "$fixtures/two_audio.vst3" -- no_such_scanner
    found "plugin_sandbox: cannot start the namespace's processes for 'program': error"
    found "plugin_sandbox: cannot mount a private /proc for 'program': error"
    found "plugin_sandbox: cannot wait for 'program': error"
    ;;
plugin_probe)
    missing="$work/Missing.vst3"
    prints "usage: plugin_probe [--parameters] [--verdict-fd N] <path.vst3>" 2 "usage: plugin_probe [--parameters] [--verdict-fd N] <path.vst3>" "" \
        -- "$program"
    prints "usage: plugin_probe [--parameters] [--verdict-fd N] <path.vst3>" 2 "usage: plugin_probe [--parameters] [--verdict-fd N] <path.vst3>" "" \
        -- "$program" --verdict-fd 3
    prints "plugin_probe: --verdict-fd wants an open descriptor above 2, not 'value'" 2 \
        "plugin_probe: --verdict-fd wants an open descriptor above 2, not '9'" "value" \
        -- sh -c 'exec "$@" 9>&-' sh "$program" --verdict-fd 9 "$fixtures/two_audio.vst3"
    prints "vst3_gui_scan_module: skip 'path': reason" 0 \
        "vst3_gui_scan_module: skip '$missing': $missing is not a module directory." "path reason" -- "$program" "$missing"
    prints "vst3_gui_scan_module: 'path' claims n classes; only the first 10000 are read" 0 \
        "vst3_gui_scan_module: '$fixtures/absurd_count.vst3' claims 2147483647 classes; only the first 10000 are read" \
        "path n" -- "$program" "$fixtures/absurd_count.vst3"
    prints "vst3_gui_scan_module: exception for 'path': what" 0 \
        "vst3_gui_scan_module: exception for '$fixtures/entry_throws_std.vst3': fixture: ModuleEntry failed" "path what" \
        -- "$program" "$fixtures/entry_throws_std.vst3"
    prints "vst3_gui_scan_module: unknown exception for 'path'" 0 \
        "vst3_gui_scan_module: unknown exception for '$fixtures/entry_throws_int.vst3'" "path" \
        -- "$program" "$fixtures/entry_throws_int.vst3"
    prints "plugin_probe: class 'name' of 'path' claims n what; only the first m are read" 0 \
        "plugin_probe: class 'Instance Audio' of '$fixtures/instance_absurd_counts.vst3' claims 2147483647 parameters; only the first 65536 are read" \
        "name path n what m" -- "$program" "$fixtures/instance_absurd_counts.vst3"
    prints "plugin_probe: module 'path' ended the process by calling exit" 4 \
        "plugin_probe: module '$fixtures/instance_exit_in_constructor.vst3' ended the process by calling exit" "path" \
        -- "$program" "$fixtures/instance_exit_in_constructor.vst3"
    prints "plugin_probe: module 'path' ended the process by calling pthread_exit" 4 \
        "plugin_probe: module '$fixtures/entry_thread_exits.vst3' ended the process by calling pthread_exit" "path" \
        -- "$program" "$fixtures/entry_thread_exits.vst3"
    prints "plugin_probe: argument 0 is not valid UTF-8 (or argument 1)" 101 \
        "plugin_probe: argument 1 is not valid UTF-8" "0" -- "$program" $'\xff.vst3'
    prints "plugin_probe: failed to write to stdout: error (or stderr)" 101 \
        "plugin_probe: failed to write to stdout: No space left on device" "error" \
        -- sh -c '"$1" "$2" >/dev/full' sh "$program" "$fixtures/two_audio.vst3"
    ;;
*)
    echo "usage: man_diagnostics_test.sh plugin_scan_all|plugin_sandbox|plugin_scanner|plugin_probe <page> <program> <fixtures-dir>" >&2
    exit 2
    ;;
esac

while read -r line; do
    grep -qxF -- "$line" <<<"$covered" || fail "documented in $page but not tested: $line"
done <<<"$documented"
if ((failures)); then
    echo "$failures failed" >&2
    exit 1
fi
echo "$(sort -u <<<"$covered" | grep -c .) documented lines checked against $program"
