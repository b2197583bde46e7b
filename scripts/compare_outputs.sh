#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Compares what the programs of two builds print, byte for byte:
#   - plugin_probe on every fixture module of OLD_BUILD and every real module
#     (/usr/lib/vst3, the SDK's samples): its line, its stderr, its status;
#   - plugin_scan_all over the same modules, the other fixtures and copies of
#     an SDK sample whose moduleinfo.json differs from the module, in each
#     mode: plain, --describe, --moduleinfo check, check with --describe,
#     prefer, --format table with and without --describe (the SECONDS column
#     masked), and --describe with the stand-in probe's lines
#     (tests/scan_all/fake_probe.sh);
# Prints one line per output that differs and a summary; exits 1 when any
# does. An output that a build's own runs do not repeat (a module's thread
# that writes as it goes) is told as one that varies from run to run
# instead, and so are plugin_scan_all's lines of that module.
#
#   scripts/compare_outputs.sh OLD_BUILD NEW_BUILD
#
# Both builds are configured with the tests (their fixtures); the SDK's
# samples are those of NEW_BUILD's SDK_SAMPLES_DIR, when it is set.
# Environment: COMPARE_JOBS (default 4), COMPARE_TIMEOUT (seconds of one
# probe run, and plugin_scan_all's --timeout; default 10), COMPARE_KEEP=1
# keeps the outputs (their folder is printed).
set -euo pipefail

if [[ $# -ne 2 ]]; then
    echo "usage: scripts/compare_outputs.sh OLD_BUILD NEW_BUILD" >&2
    exit 2
fi
old="$(cd "$1" && pwd)"
new="$(cd "$2" && pwd)"
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
jobs="${COMPARE_JOBS:-4}"
limit="${COMPARE_TIMEOUT:-10}"
for build in "$old" "$new"; do
    for program in plugin_probe plugin_scan_all; do
        [[ -x "$build/cli/$program" ]] || { echo "compare_outputs: no $build/cli/$program" >&2; exit 2; }
    done
done
samples="$(sed -n 's/^SDK_SAMPLES_DIR:[A-Z]*=//p' "$new/CMakeCache.txt")"

work="$(mktemp -d "${TMPDIR:-/tmp}/compare-outputs.XXXXXX")"
if [[ "${COMPARE_KEEP:-}" == 1 ]]; then
    echo "compare_outputs: the outputs are kept in $work"
else
    trap 'rm -rf "$work"' EXIT
fi

real=(/usr/lib/vst3/*.vst3)
[[ -n "$samples" && -d "$samples/modules" ]] && real+=("$samples"/modules/*.vst3)
fixtures=("$old"/fixtures/*.vst3)
# The fixtures of plugin_scan_all's own tests leave their process group,
# fork chains or try the sandbox: only plugin_scan_all runs them, contained.
contained=("$old"/scan_all_fixtures/*.vst3 "$old"/channel_fixtures/*.vst3 "$old"/sandbox_fixtures/*.vst3)

# Copies of adelay, each with one change to its moduleinfo.json (the sed
# expression) or its bundle, so that --moduleinfo check finds each kind of
# difference and --moduleinfo prefer lists the file's texts.
copies=()
adelay="$samples/modules/adelay.vst3"
if [[ -d "$adelay" ]]; then
    changes=(
        ''
        's|"URL": "http://www.steinberg.net"|"URL": "http://example.invalid"|'
        's|"Unicode": true|"Unicode": false|'
        's|"Class Flags": 1|"Class Flags": 0|'
        's|"SDKVersion": "VST 3.7.10"|"SDKVersion": "VST 3.6.0"|'
        's|"Name": "ADelayController"|"Name": "Other\\u0001 \\"q\\" \\\\ \\u2028 \\ud83c\\udfb9 \\u007f"|'
        's|"Name": "ADelayController"|"Name": "\\ud800"|'
        's|"Name": "ADelay",|"Name": "\\u00e9\\t\\u001f",|'
        's|"Cardinality": 2147483647|"Cardinality": 1|'
        's|70AA33A31AE74B24B726F784B706C080|70AA33A31AE74B24B726F784B706C081|'
        '0,/"Snapshots": \[/s|"Snapshots": \[|"Snapshots": [{"Path": "a.png", "Scale Factor": 1}, {"Path": "b.png", "Scale Factor": 1.5}, {"Path": "c.png", "Scale Factor": 1e300}|'
        's|"Fx",|"Fx", "Delay\\u0000x",|'
        's|"Classes Discardable": false|"Classes Discardable": true|'
    )
    for i in "${!changes[@]}"; do
        copy="$work/copies/$i/adelay.vst3"
        mkdir -p "$(dirname "$copy")"
        cp -r "$adelay" "$copy"
        [[ -z "${changes[$i]}" ]] || sed -i "${changes[$i]}" "$copy/Contents/Resources/moduleinfo.json"
        copies+=("$copy")
    done
    # Snapshots of the audio class, which the probe lists: 1 and 2.
    copy="$work/copies/snapshots/adelay.vst3"
    mkdir -p "$(dirname "$copy")"
    cp -r "$adelay" "$copy"
    mkdir -p "$copy/Contents/Resources/Snapshots"
    : >"$copy/Contents/Resources/Snapshots/0CDBB66985D548A9BFD8371909D24BB3_snapshot.png"
    : >"$copy/Contents/Resources/Snapshots/0CDBB66985D548A9BFD8371909D24BB3_snapshot_2.0x.png"
    copies+=("$copy")
fi
# A module with a compatibility class, with the file that the SDK's tool
# makes of it (no declarations), and the same with declarations that differ.
tool="$samples/bin/moduleinfotool"
compatibility="$old/fixtures/instance_compatibility.vst3"
if [[ -x "$tool" && -d "$compatibility" ]]; then
    for declared in none differ; do
        copy="$work/copies/compatibility-$declared/instance_compatibility.vst3"
        mkdir -p "$(dirname "$copy")"
        cp -r "$compatibility" "$copy"
        mkdir -p "$copy/Contents/Resources"
        "$tool" -create -version 1.0 -path "$copy" -output "$copy/Contents/Resources/moduleinfo.json" >/dev/null
        [[ $declared == none ]] || sed -i 's|"Classes": \[|"Compatibility": [{"New": "a0a1a2a3a4a5a6a7a8a9aaabacadaeaf", "Old": ["CCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCC", "x"]}], "Classes": [|' \
            "$copy/Contents/Resources/moduleinfo.json"
        copies+=("$copy")
    done
fi

differences=0
varying=0
compared=0
differs() {
    echo "differs: $*"
    differences=$((differences + 1))
}
# What a build itself prints differently from one run to the next (a
# module's thread that writes as it goes) is no difference of the builds;
# plugin_scan_all's lines of such a module vary as well.
unsteady=()
varies() {
    echo "varies from run to run: $*"
    varying=$((varying + 1))
}
# plugin_probe of each build on each module, side by side.
probe_one() {
    local build=$1 module=$2 out=$3
    mkdir -p "$out"
    local status=0
    # In a subshell, which keeps the shell's word on a probe that a signal
    # ended to itself.
    (timeout -k 5 "$limit" "$build/cli/plugin_probe" "$module" >"$out/stdout" 2>"$out/stderr" </dev/null
     exit $?) 2>/dev/null || status=$?
    echo "$status" >"$out/status"
    squeeze_ticks "$out/stderr"
}
# The fixture thread_writes_stdout writes its line every few microseconds
# until the process ends: how many of them a run has is the machine's
# timing. Each run of them counts as one.
squeeze_ticks() {
    sed -i -e ':a' -e 'N;$!ba' -e 's/\(thread_writes_stdout: tick\n\)\(thread_writes_stdout: tick\n\)*/\1/g' "$1"
    sed -E -i 's/(thread_writes_stdout: tick\\n)+/\1/g' "$1"
}
export -f probe_one squeeze_ticks
export limit
probe_modules=("${fixtures[@]}" "${real[@]}" "${copies[@]}")
for side in old new; do
    build=$old
    [[ $side == new ]] && build=$new
    for i in "${!probe_modules[@]}"; do
        printf '%s\0%s\0%s\0' "$build" "${probe_modules[$i]}" "$work/probe/$side/$i"
    done | xargs -0 -n 3 -P "$jobs" bash -c 'probe_one "$@"' _
done
# Where the builds' outputs differ, each build runs the module twice more:
# a difference is one that neither build's runs vary in.
steady() {
    local side=$1 i=$2 part=$3 run
    for run in 1 2; do
        [[ -e "$work/probe/$side-$run/$i/status" ]] \
            || probe_one "$([[ $side == old ]] && echo "$old" || echo "$new")" "${probe_modules[$i]}" \
                "$work/probe/$side-$run/$i"
        cmp -s "$work/probe/$side/$i/$part" "$work/probe/$side-$run/$i/$part" || return 1
    done
}
for i in "${!probe_modules[@]}"; do
    for part in stdout stderr status; do
        compared=$((compared + 1))
        cmp -s "$work/probe/old/$i/$part" "$work/probe/new/$i/$part" && continue
        if steady old "$i" "$part" && steady new "$i" "$part"; then
            differs "plugin_probe ${probe_modules[$i]}: $part"
        else
            varies "plugin_probe ${probe_modules[$i]}: $part"
            unsteady+=("${probe_modules[$i]}")
        fi
    done
done

# plugin_scan_all of each build in each mode, over every module.
all=("${fixtures[@]}" "${contained[@]}" "${real[@]}" "${copies[@]}")
modes=(
    "plain|"
    "describe|--describe"
    "moduleinfo-check|--moduleinfo check"
    "moduleinfo-check-describe|--moduleinfo check --describe"
    "moduleinfo-prefer|--moduleinfo prefer"
    "table|--format table"
    "table-describe|--format table --describe"
)
scan_all() {
    local build=$1 name=$2
    shift 2
    local status=0
    "$build/cli/plugin_scan_all" --jobs "$jobs" --timeout "$limit" "$@" >"$work/$name.stdout" \
        2>"$work/$name.stderr" </dev/null || status=$?
    echo "$status" >"$work/$name.status"
    squeeze_ticks "$work/$name.stdout"
    # How long each module took is no output of the code compared.
    if [[ $name == *table* ]]; then
        sed -E -i 's/[0-9]+\.[0-9]{3}/S.SSS/g; s/ +/ /g' "$work/$name.stdout"
    fi
}
# The lines of `part` of a run that differ between the builds, each one
# told as a difference unless either build's second run differs there too.
compare_lines() {
    local name=$1 part=$2 line
    local -a first second ours ours_again
    mapfile -t first <"$work/old-$name.$part"
    mapfile -t second <"$work/again-$name.$part"
    mapfile -t ours <"$work/new-$name.$part"
    mapfile -t ours_again <"$work/new-again-$name.$part"
    if [[ ${#first[@]} -ne ${#ours[@]} ]]; then
        differs "plugin_scan_all $name: $part has ${#ours[@]} lines, not ${#first[@]}"
        return
    fi
    for line in "${!first[@]}"; do
        [[ "${first[$line]}" == "${ours[$line]}" ]] && continue
        local module steady=1
        for module in "${unsteady[@]}"; do
            [[ "${first[$line]}" == *"$module"* ]] && steady=0
        done
        if [[ $steady == 1 && "${first[$line]}" == "${second[$line]:-}" \
              && "${ours[$line]}" == "${ours_again[$line]:-}" ]]; then
            differs "plugin_scan_all $name: $part line $((line + 1)): ${ours[$line]:0:200}"
        else
            varies "plugin_scan_all $name: $part line $((line + 1)): ${first[$line]:0:200}"
        fi
    done
}
compare_run() {
    local name=$1 ran_again=0
    shift
    scan_all "$old" "old-$name" "$@"
    scan_all "$new" "new-$name" "$@"
    for part in stdout stderr status; do
        compared=$((compared + 1))
        cmp -s "$work/old-$name.$part" "$work/new-$name.$part" && continue
        if [[ $ran_again == 0 ]]; then
            scan_all "$old" "again-$name" "$@"
            scan_all "$new" "new-again-$name" "$@"
        fi
        ran_again=1
        compare_lines "$name" "$part"
    done
}
for mode in "${modes[@]}"; do
    # shellcheck disable=SC2086 # the options split as words
    compare_run "${mode%%|*}" ${mode#*|} -- "${all[@]}"
done
# Lines that the real probe never writes, from the stand-in.
compare_run fake-probe --describe --probe "$root/tests/scan_all/fake_probe.sh" \
    -- described deep-line huge-line carriage-return another-path no-verdict

echo "compare_outputs: $compared outputs of ${#probe_modules[@]} modules for plugin_probe and" \
    "${#all[@]} for plugin_scan_all in $(( ${#modes[@]} + 1 )) runs: $differences differ," \
    "$varying vary from run to run"
[[ $differences -eq 0 ]]
