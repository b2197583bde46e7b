#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Measures what plugin_sandbox costs: the containment of one scan (a PID and
# mount namespace, a private /proc, its first process and the program as the
# second) around a program that does nothing, around plugin_scanner on a
# real module (also with the scan sandbox's policy, --sandbox), and plugin_scan_all over every real module with the scans
# contained against the same run where no namespace can be had (a user
# namespace whose limit of PID namespaces is 0, so that both runs start under
# the same wrapper). Each pair runs interleaved, round by round
# (bench/containment_cost.cpp); medians and 90th percentiles of the wall time and
# of the CPU time of the command and the children it reaped.
#
#   bash bench/containment.sh
#
# Environment: CONTAINMENT_BUILD_DIR (default build-bench-containment: a Release
# build, configured and built here when needed), CONTAINMENT_ROUNDS (default
# 301), CONTAINMENT_SCAN_ALL_ROUNDS (default 21), BENCH_SAMPLES_DIR (output of
# scripts/build-sdk-samples.sh: its modules join the run's), CONTAINMENT_USER
# (default nobody: the set-up is measured for that user too, with a user
# namespace).
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${CONTAINMENT_BUILD_DIR:-$root/build-bench-containment}"
rounds="${CONTAINMENT_ROUNDS:-301}"
scan_all_rounds="${CONTAINMENT_SCAN_ALL_ROUNDS:-21}"
user="${CONTAINMENT_USER:-nobody}"
zam_dir=/usr/lib/vst3

compgen -G "$zam_dir/Zam*.vst3" >/dev/null || { echo "bench: no zam-plugins modules in $zam_dir" >&2; exit 1; }
source "$root/bench/release_build.sh"
release_build "$build" plugin_scanner plugin_scan_module plugin_scan_all plugin_sandbox
scanner="$build/cli/plugin_scanner" scan_all="$build/cli/plugin_scan_all" sandbox="$build/cli/plugin_sandbox"

work="$(mktemp -d "${TMPDIR:-/tmp}/containment-bench.XXXXXX")"
chmod 755 "$work"
trap 'rm -rf "$work"' EXIT
c++ -O2 -std=c++17 -Wall -Wextra -o "$work/containment_cost" "$root/bench/containment_cost.cpp"
# The least a program does: a static one that exits.
printf 'int main(void) { return 0; }\n' >"$work/nothing.c"
cc -O2 -static -o "$work/nothing" "$work/nothing.c"

modules=("$zam_dir"/Zam*.vst3 ${BENCH_SAMPLES_DIR:+"$BENCH_SAMPLES_DIR"/modules/*.vst3})
one_module="$zam_dir/ZamComp.vst3"
no_pid_namespaces='echo 0 >/proc/sys/user/max_pid_namespaces && exec "$@"'
keep_pid_namespaces='exec "$@"'
tab=$'\t'

table() {
    printf '%-28s %12s %12s %12s %12s %8s\n' command "wall median" "wall p90" "cpu median" "cpu p90" failures
    awk -F'\t' '{ printf "%-28s %9.0f us %9.0f us %9.0f us %9.0f us %8d\n", $1, $2, $3, $4, $5, $6 }'
}

echo "== set-up: a program that does nothing ($rounds rounds, as $(id -un))"
{
    echo "direct${tab}$work/nothing"
    echo "plugin_sandbox${tab}$sandbox${tab}--${tab}$work/nothing"
} | "$work/containment_cost" "$rounds" 10 | table

if id "$user" >/dev/null 2>&1 && command -v setpriv >/dev/null; then
    echo "== set-up: the same as $user (with a user namespace)"
    as_user=(setpriv --reuid="$user" --regid="$(id -g "$user")" --clear-groups)
    {
        echo "direct${tab}$(command -v setpriv)${tab}${as_user[1]}${tab}${as_user[2]}${tab}${as_user[3]}${tab}$work/nothing"
        echo "plugin_sandbox${tab}$(command -v setpriv)${tab}${as_user[1]}${tab}${as_user[2]}${tab}${as_user[3]}${tab}$sandbox${tab}--${tab}$work/nothing"
    } | "$work/containment_cost" "$rounds" 10 | table
fi

# With a report descriptor (3, on /dev/null here) plugin_sandbox --sandbox
# also sets up the filter's listener, as for plugin_scan_all.
echo "== one scan: plugin_scanner $(basename "$one_module") ($rounds rounds)"
{
    echo "direct${tab}$scanner${tab}$one_module"
    echo "plugin_sandbox${tab}$sandbox${tab}--${tab}$scanner${tab}$one_module"
    echo "plugin_sandbox --sandbox${tab}$sandbox${tab}--sandbox${tab}$one_module${tab}--${tab}$scanner${tab}$one_module"
    echo "  and --report-fd 3${tab}$sandbox${tab}--report-fd${tab}3${tab}--sandbox${tab}$one_module${tab}--${tab}$scanner${tab}$one_module"
} | "$work/containment_cost" "$rounds" 10 3>/dev/null | table

echo "== plugin_scan_all over ${#modules[@]} modules, --jobs $(nproc) ($scan_all_rounds rounds)"
{
    printf 'contained'
    printf '\t%s' "$(command -v unshare)" --user --map-root-user /bin/sh -c "$keep_pid_namespaces" sh "$scan_all" -- "${modules[@]}"
    printf '\nuncontained'
    printf '\t%s' "$(command -v unshare)" --user --map-root-user /bin/sh -c "$no_pid_namespaces" sh "$scan_all" -- "${modules[@]}"
    printf '\n'
} | "$work/containment_cost" "$scan_all_rounds" 2 | table
