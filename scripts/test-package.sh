#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Tests the installed forms of a build made with the test suite on:
#   scripts/test-package.sh <build-dir>      (or BUILD_DIR=<build-dir>)
#
# 1. An install with `cmake --install --prefix`, moved elsewhere afterwards:
#    no run path or build path in it, only the library interface exported,
#    the scanner and plugin_scan_module (with its verdict) still scan, and
#    both examples (examples/host, C, and examples/editor-host, C++ with the
#    host's own copy of the SDK headers and interface ids) build against the
#    moved tree, shared and static, and pass; examples/client-host (C, with
#    libvst3_gui_client.so) runs the plugin_scan_all beside the library over
#    a few modules and stops on SIGINT, and the CMake package and pkg-config
#    name the programs and the schema where they are.
# 2. The Debian packages made by cpack (the programs, the run-time library,
#    the -dev package): lintian reports no error and no warning, each has its
#    copyright file; all are installed with dpkg (as root), then the same
#    checks run against /usr, pkg-config included, hardening-check finds the
#    installed programs and library built with Debian's hardening flags, and
#    the packages are removed again.
# The packages are removed and the work folder deleted, also on failure.
# A machine that already has any of the packages, or any of their files, is
# refused.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$(cd "${1:-${BUILD_DIR:?usage: test-package.sh <build-dir>}}" && pwd)"
package_names=(plugin-scanner libvst3-gui0.1 libvst3-gui-dev)
fixtures="$build/fixtures"

source "$root/scripts/bounded.sh"

fail() { printf 'test-package: FAIL: %s\n' "$*" >&2; exit 1; }
note() { printf 'test-package: %s\n' "$*"; }

[[ $(id -u) -eq 0 ]] || fail "must run as root: it installs and removes the package"
[[ -f "$build/CPackConfig.cmake" ]] || fail "$build is not a configured build of this project"
[[ -d "$fixtures/two_audio.vst3" ]] || fail "no fixture modules in $fixtures: build with -DPLUGIN_SCANNER_BUILD_TESTS=ON"
for package_name in "${package_names[@]}"; do
    package_status="$(dpkg-query -W -f='${Status}' "$package_name" 2>/dev/null || true)"
    if [[ -n $package_status && $package_status != *" not-installed" ]]; then
        fail "dpkg knows $package_name already ($package_status); this test would replace and then remove it"
    fi
done
[[ -f "$root/third_party/vst3sdk/pluginterfaces/gui/iplugview.h" ]] || fail "no SDK in $root/third_party/vst3sdk"

work="$(mktemp -d)"
installed_by_us=0
clean_up() {
    if ((installed_by_us)); then
        bounded 300 dpkg --purge "${package_names[@]}" >/dev/null || echo "test-package: could not remove ${package_names[*]}" >&2
    fi
    rm -rf "$work"
}
trap clean_up EXIT

# Runs a command for at most 120 s, keeping its stdout, stderr (every byte,
# the last newline included) and status in $out, $err, $status.
capture() {
    status=0
    bounded 120 "$@" >"$work/out" 2>"$work/err" || status=$?
    out="$(cat "$work/out"; printf x)" && out="${out%x}"
    err="$(cat "$work/err"; printf x)" && err="${err%x}"
}

# expect <what> <expected> <actual>
expect() {
    [[ "$2" == "$3" ]] && return
    printf 'test-package: FAIL: %s\n  expected: %q\n  actual:   %q\n' "$1" "$2" "$3" >&2
    exit 1
}

two_audio="$fixtures/two_audio.vst3"
entry_false="$fixtures/entry_false.vst3"
[[ -d "$entry_false" ]] || fail "no fixture $entry_false"
two_audio_report='[{"name":"First Audio","vendor":"Two Vendor","uid":"303132333435363738393A3B3C3D3E3F","path":"'$two_audio'","subcategories":"Instrument|Synth"},{"name":"Second Audio","vendor":"Two Vendor","uid":"505152535455565758595A5B5C5D5E5F","path":"'$two_audio'","subcategories":""}]'
two_audio_host_lines="$two_audio	303132333435363738393A3B3C3D3E3F	First Audio	Two Vendor	Instrument|Synth
$two_audio	505152535455565758595A5B5C5D5E5F	Second Audio	Two Vendor	
"
exported_functions="_Z18detach_editor_viewP13Vst3GuiHandle
vst3_gui_get_module_paths
vst3_gui_module_paths_count
vst3_gui_module_paths_free
vst3_gui_module_paths_get
vst3_gui_scan_count
vst3_gui_scan_free
vst3_gui_scan_get_name
vst3_gui_scan_get_path
vst3_gui_scan_get_subcategories
vst3_gui_scan_get_uid
vst3_gui_scan_get_vendor
vst3_gui_scan_module
vst3_gui_scan_module_with_diagnostics
vst3_gui_scan_module_with_reason
vst3_gui_version"
client_functions="vst3_gui_client_options_add_path
vst3_gui_client_options_free
vst3_gui_client_options_new
vst3_gui_client_options_set_cache
vst3_gui_client_options_set_check
vst3_gui_client_options_set_describe
vst3_gui_client_options_set_jobs
vst3_gui_client_options_set_parameters
vst3_gui_client_options_set_problems
vst3_gui_client_options_set_program
vst3_gui_client_options_set_rescan
vst3_gui_client_options_set_time_limit
vst3_gui_client_progress_cached
vst3_gui_client_progress_done
vst3_gui_client_progress_event
vst3_gui_client_progress_finished
vst3_gui_client_progress_free
vst3_gui_client_progress_index
vst3_gui_client_progress_line
vst3_gui_client_progress_parse
vst3_gui_client_progress_path
vst3_gui_client_progress_paths_count
vst3_gui_client_progress_paths_get
vst3_gui_client_progress_status
vst3_gui_client_progress_total
vst3_gui_client_progress_uid
vst3_gui_client_result_cached
vst3_gui_client_result_check
vst3_gui_client_result_check_end
vst3_gui_client_result_description
vst3_gui_client_result_description_culprits
vst3_gui_client_result_description_diagnostics
vst3_gui_client_result_description_end
vst3_gui_client_result_diagnostics
vst3_gui_client_result_exit_status
vst3_gui_client_result_fingerprint
vst3_gui_client_result_free
vst3_gui_client_result_index
vst3_gui_client_result_line
vst3_gui_client_result_moduleinfo
vst3_gui_client_result_moduleinfo_diagnostics
vst3_gui_client_result_parse
vst3_gui_client_result_path
vst3_gui_client_result_plugin_count
vst3_gui_client_result_plugin_name
vst3_gui_client_result_plugin_path
vst3_gui_client_result_plugin_subcategories
vst3_gui_client_result_plugin_uid
vst3_gui_client_result_plugin_vendor
vst3_gui_client_result_plugin_version
vst3_gui_client_result_reason
vst3_gui_client_result_sandbox
vst3_gui_client_result_sandbox_refused_count
vst3_gui_client_result_sandbox_refused_times
vst3_gui_client_result_sandbox_refused_what
vst3_gui_client_result_signal
vst3_gui_client_result_source
vst3_gui_client_result_status
vst3_gui_client_run_error
vst3_gui_client_run_free
vst3_gui_client_run_new
vst3_gui_client_run_scan
vst3_gui_client_run_stop
vst3_gui_client_version"

host_builds=0

# A user folder whose ~/.vst3 holds one module, for the listings.
home="$work/home"
mkdir -p "$home/.vst3"
cp -r "$two_audio" "$home/.vst3/"

# The library folder under <prefix>, lib or lib/<multiarch>.
library_dir() {
    local library
    library="$(find "$1/lib" -maxdepth 2 -name libvst3_gui.so -print -quit)"
    [[ -n $library ]] || fail "no libvst3_gui.so under $1/lib"
    dirname "$library"
}

# check_tree <prefix>: the installed files carry nothing of the build.
check_tree() {
    local prefix="$1" file libdir
    libdir="$(library_dir "$prefix")"
    for file in "$prefix"/bin/plugin_scanner "$prefix"/bin/plugin_probe "$prefix"/bin/plugin_scan_all \
        "$prefix"/bin/plugin_sandbox "$prefix"/libexec/plugin_scanner/plugin_scan_module "$libdir"/libvst3_gui.so.*.* \
        "$libdir"/libvst3_gui_client.so.*.*; do
        [[ -f "$file" && ! -L "$file" ]] || continue
        if readelf -d "$file" | grep -Eq '\((RPATH|RUNPATH)\)'; then
            fail "$file has a run path: $(readelf -d "$file" | grep -E 'RPATH|RUNPATH')"
        fi
    done
    for file in "$prefix/bin/plugin_scanner" "$prefix/libexec/plugin_scanner/plugin_scan_module"; do
        if readelf -d "$file" | grep -q 'libvst3_gui'; then
            fail "$file links libvst3_gui.so; it must link the archive"
        fi
    done
    expect "functions exported by libvst3_gui.so" "$exported_functions" \
        "$(nm -D --defined-only "$libdir"/libvst3_gui.so | awk '{print $3}' | LC_ALL=C sort)"
    expect "functions exported by libvst3_gui_client.so" "$client_functions" \
        "$(nm -D --defined-only "$libdir"/libvst3_gui_client.so | awk '{print $3}' | LC_ALL=C sort)"
    # The archive defines nothing of the SDK's under the SDK's own names.
    local sdk_symbols
    sdk_symbols="$(nm -C --defined-only "$libdir"/libvst3_gui.a | awk '$2 ~ /^[A-Z]$/' | grep -E ' (Steinberg|VST3)::' || true)"
    expect "SDK symbols defined by libvst3_gui.a" "" "$sdk_symbols"
    if grep -rlF -e "$build" -e "$root" "$libdir/cmake/vst3_gui" "$libdir/pkgconfig" "$prefix/include/vst3_gui" \
        "$prefix/include/vst3_gui_client"; then
        fail "build or source paths in the CMake package, the pkg-config file or the headers (files above)"
    fi
}

# check_hardening <prefix>: the installed programs and library are built as
# Debian builds its packages. hardening-check finds the stack protector by
# the imported __stack_chk_fail, which a program linked statically does not
# import: it is not asked of such a one.
check_hardening() {
    local prefix="$1" libdir file report options
    libdir="$(library_dir "$prefix")"
    for file in "$prefix"/bin/plugin_* "$prefix"/libexec/plugin_scanner/plugin_* "$libdir"/libvst3_gui.so.*.* \
        "$libdir"/libvst3_gui_client.so.*.*; do
        [[ -f "$file" && ! -L "$file" ]] || continue
        options=(--nocfprotection)
        [[ "$(readelf -d "$file")" == *"(NEEDED)"* ]] || options+=(--nostackprotector)
        report="$(hardening-check "${options[@]}" "$file" 2>&1)" || fail "hardening-check $file:
$report"
    done
}

# check_branch_targets <prefix>: control-flow protection, where
# hardening-check cannot tell. Debian 12's C start files (Scrt1.o, crti.o,
# crtn.o) carry no control-flow property, so the linker marks no program
# there with one (hardening-check fails /bin/ls the same way); instead, a
# function of each file's own code has the branch target that
# -fcf-protection puts at its start. Needs the symbols: not for the packages,
# whose files are stripped.
check_branch_targets() {
    local prefix="$1" file library client entry
    for file in "$(library_dir "$prefix")"/libvst3_gui.so.*.*; do
        [[ -L "$file" ]] || library="$file"
    done
    for file in "$(library_dir "$prefix")"/libvst3_gui_client.so.*.*; do
        [[ -L "$file" ]] || client="$file"
    done
    for entry in "$prefix"/bin/plugin_scanner:main "$prefix"/bin/plugin_scan_all:main "$library":vst3_gui_scan_count \
        "$client":vst3_gui_client_run_stop; do
        [[ "$(objdump -d --disassemble="${entry##*:}" "${entry%:*}")" == *endbr64* ]] \
            || fail "${entry%:*}: ${entry##*:} is not built with -fcf-protection"
    done
}

# check_scanner <plugin_scanner>
check_scanner() {
    local scanner="$1"
    capture "$scanner"
    expect "$scanner without argument: status" 2 "$status"
    expect "$scanner without argument: stderr" $'usage: plugin_scanner <path.vst3> | --list\n' "$err"
    capture env HOME="$home" "$scanner" --list
    expect "$scanner --list: status" 0 "$status"
    grep -qxF "$home/.vst3/two_audio.vst3" <<<"$out" || fail "$scanner --list misses ~/.vst3/two_audio.vst3: $out"
    capture "$scanner" "$two_audio"
    expect "$scanner two_audio: status" 0 "$status"
    expect "$scanner two_audio: report" "$two_audio_report"$'\n' "$out"
    expect "$scanner two_audio: stderr" "" "$err"
    capture "$scanner" "$entry_false"
    expect "$scanner entry_false: report" $'[]\n' "$out"
    expect "$scanner entry_false: stderr" \
        "vst3_gui_scan_module: skip '$entry_false': Calling 'ModuleEntry' failed"$'\n' "$err"
}

# check_scan_module <prefix>: the internal plugin_scan_module, in libexec,
# scans as the scanner does and tells its verdict on the descriptor given.
check_scan_module() {
    local program="$1/libexec/plugin_scanner/plugin_scan_module"
    capture "$program" --verdict-protocol
    expect "$program --verdict-protocol: status" 0 "$status"
    expect "$program --verdict-protocol: stdout" $'plugin_scan_module verdict 1\n' "$out"
    capture sh -c 'exec "$@" 3>"$0"' "$work/verdict" "$program" --verdict-fd 3 "$entry_false"
    expect "$program entry_false: status" 0 "$status"
    expect "$program entry_false: report" $'[]\n' "$out"
    expect "$program entry_false: stderr" \
        "vst3_gui_scan_module: skip '$entry_false': Calling 'ModuleEntry' failed"$'\n' "$err"
    expect "$program entry_false: verdict" "verdict failed entry-failed" "$(cat "$work/verdict")"
    capture sh -c 'exec "$@" 3>"$0"' "$work/verdict" "$program" --verdict-fd 3 "$two_audio"
    expect "$program two_audio: report" "$two_audio_report"$'\n' "$out"
    expect "$program two_audio: verdict" "verdict loaded 2" "$(cat "$work/verdict")"
}

# check_probe <prefix>: plugin_probe describes a module, and its page is installed.
check_probe() {
    capture "$1/bin/plugin_probe" "$entry_false"
    expect "$1/bin/plugin_probe entry_false: status" 0 "$status"
    expect "$1/bin/plugin_probe entry_false: line" "{\"path\":\"$entry_false\",\"factory\":null,\"classes\":[]}"$'\n' "$out"
    expect "$1/bin/plugin_probe entry_false: stderr" \
        "vst3_gui_scan_module: skip '$entry_false': Calling 'ModuleEntry' failed"$'\n' "$err"
    capture "$1/bin/plugin_probe" "$two_audio"
    expect "$1/bin/plugin_probe two_audio: status" 0 "$status"
    grep -qF '"audio_error":"createInstance made no component (kNotImplemented)"' <<<"$out" \
        || fail "$1/bin/plugin_probe two_audio: $out"
    [[ -e "$1/share/man/man1/plugin_probe.1.gz" ]] || fail "plugin_probe.1.gz is not installed"
}

# check_scan_all <prefix>: plugin_scan_all, where it is installed, runs the
# plugin_scanner beside it.
check_scan_all() {
    [[ -e "$1/bin/plugin_scan_all" ]] || return 0
    capture "$1/bin/plugin_scan_all" "$two_audio"
    expect "$1/bin/plugin_scan_all two_audio: status" 0 "$status"
    # Scanned in the sandbox, unless the run said that the kernel offers none.
    local sandboxed=true
    [[ "$err" == *"the kernel offers no Landlock"* ]] && sandboxed=false
    expect "$1/bin/plugin_scan_all two_audio: line" \
        "{\"path\":\"$two_audio\",\"status\":\"ok\",\"plugins\":$two_audio_report,\"exit\":0,\"signal\":null,\"diagnostics\":\"\",\"sandbox\":$sandboxed,\"sandbox_refused\":[],\"cached\":false}"$'\n' "$out"
    [[ -e "$1/share/man/man1/plugin_scan_all.1.gz" ]] || fail "plugin_scan_all.1.gz is not installed"
    [[ -e "$1/share/bash-completion/completions/plugin_scan_all" ]] \
        || fail "the bash completion of plugin_scan_all is not installed"
    # Its scans run through the plugin_sandbox beside it, which hands on the
    # scanner's report and status.
    capture "$1/bin/plugin_sandbox" -- "$1/bin/plugin_scanner" "$two_audio"
    expect "$1/bin/plugin_sandbox plugin_scanner two_audio: status" 0 "$status"
    expect "$1/bin/plugin_sandbox plugin_scanner two_audio: report" "$two_audio_report"$'\n' "$out"
    [[ -e "$1/share/man/man1/plugin_sandbox.1.gz" ]] || fail "plugin_sandbox.1.gz is not installed"
}

# check_host <prefix-path or ""> <package dir expected> <HOST_LINK_STATIC>
check_host() {
    local prefix_path="$1" package_dir="$2" link_static="$3"
    host_builds=$((host_builds + 1))
    local host_build="$work/host-$host_builds"
    bounded 600 cmake -S "$root/examples/host" -B "$host_build" -DHOST_LINK_STATIC="$link_static" \
        ${prefix_path:+-DCMAKE_PREFIX_PATH="$prefix_path"} >"$work/host-configure.log" \
        || { cat "$work/host-configure.log" >&2; fail "examples/host does not configure"; }
    expect "vst3_gui package found by examples/host" "$package_dir" \
        "$(sed -n 's/^vst3_gui_DIR:PATH=//p' "$host_build/CMakeCache.txt")"
    bounded 1200 cmake --build "$host_build" >"$work/host-build.log" \
        || { cat "$work/host-build.log" >&2; fail "examples/host does not build"; }
    if [[ $link_static == ON ]]; then
        if readelf -d "$host_build/host" | grep -q 'libvst3_gui'; then
            fail "host linked with the archive needs libvst3_gui.so"
        fi
    else
        readelf -d "$host_build/host" | grep -Eq 'NEEDED.*\[libvst3_gui\.so\.[0-9.]+\]' || fail "host does not link libvst3_gui.so"
    fi
    capture "$host_build/host" "$two_audio"
    expect "host two_audio (static=$link_static): status" 0 "$status"
    expect "host two_audio (static=$link_static): lines" "$two_audio_host_lines" "$out"
    capture "$host_build/host" "$entry_false" "$two_audio"
    expect "host entry_false two_audio (static=$link_static): status" 1 "$status"
    expect "host entry_false two_audio (static=$link_static): lines" "$two_audio_host_lines" "$out"
    capture env HOME="$home" "$host_build/host"
    grep -qF "$home/.vst3/two_audio.vst3	303132333435363738393A3B3C3D3E3F	First Audio" <<<"$out" \
        || fail "host without arguments misses the module in ~/.vst3: $out"
    last_host="$host_build/host"
}

# The editor host's own copy of the SDK: the interface headers and the
# interface ids, nothing of the build tree.
host_sdk="$work/host-sdk"
mkdir -p "$host_sdk/public.sdk/source"
cp -r "$root/third_party/vst3sdk/pluginterfaces" "$host_sdk/"
cp -r "$root/third_party/vst3sdk/public.sdk/source/common" "$host_sdk/public.sdk/source/"

# check_editor_host <prefix> <HOST_LINK_STATIC>: examples/editor-host builds
# with the host's commoniids.cpp and passes; where the panel library is
# installed it also closes a panel, under a private X display.
check_editor_host() {
    local prefix="$1" link_static="$2"
    host_builds=$((host_builds + 1))
    local host_build="$work/host-$host_builds"
    bounded 600 cmake -S "$root/examples/editor-host" -B "$host_build" -DHOST_LINK_STATIC="$link_static" \
        -DVST3_SDK_ROOT="$host_sdk" -DCMAKE_PREFIX_PATH="$prefix" >"$work/host-configure.log" \
        || { cat "$work/host-configure.log" >&2; fail "examples/editor-host does not configure"; }
    bounded 1200 cmake --build "$host_build" >"$work/host-build.log" 2>&1 \
        || { cat "$work/host-build.log" >&2; fail "examples/editor-host does not build (static=$link_static)"; }
    local version expected
    version="$(sed -n 's/^#define VST3_GUI_VERSION "\(.*\)"$/\1/p' "$root/scanlib/include/vst3_gui/vst3_gui.h")"
    expected="library $version, header $version: ok
detach_editor_view: ok"
    local run=("$host_build/editor_host")
    if [[ -f "$(library_dir "$prefix")/libvst3_gui_panel.a" ]]; then
        expected+=$'\nNonKeyPanel: ok\nNonKeyPanel close: ok'
        run=("$root/scripts/with-display.sh" "$host_build/editor_host")
    fi
    capture "${run[@]}"
    expect "editor_host (static=$link_static): status" 0 "$status"
    expect "editor_host (static=$link_static): checks" "$expected" "$(sed -E 's/^([^:]*: [a-zA-Z]+).*/\1/' <<<"$out")"
}

# check_pkg_config <pkg-config dir or "">: a C host built with pkg-config's
# flags alone scans.
check_pkg_config() {
    local flags
    flags="$(PKG_CONFIG_PATH="$1" pkg-config --cflags --libs vst3_gui)" || fail "pkg-config knows no vst3_gui"
    expect "pkg-config --modversion" "$(sed -n 's/^#define VST3_GUI_VERSION "\(.*\)"$/\1/p' "$root/scanlib/include/vst3_gui/vst3_gui.h")" \
        "$(PKG_CONFIG_PATH="$1" pkg-config --modversion vst3_gui)"
    expect "pkg-config --static --libs-only-l" "-lvst3_gui -ldl -lstdc++" \
        "$(PKG_CONFIG_PATH="$1" pkg-config --static --libs-only-l vst3_gui | xargs)"
    # shellcheck disable=SC2086  # the flags are words
    bounded 300 cc -o "$work/pc-host" "$root/examples/host/host.c" $flags || fail "examples/host does not build with pkg-config's flags"
    local libdir
    libdir="$(PKG_CONFIG_PATH="$1" pkg-config --variable=libdir vst3_gui)"
    capture env LD_LIBRARY_PATH="$libdir" "$work/pc-host" "$two_audio"
    expect "host built with pkg-config: lines" "$two_audio_host_lines" "$out"
}

# processes_naming <text>: the ids of the live processes (not zombies) whose
# command line holds <text>.
processes_naming() {
    local dir stat state
    for dir in /proc/[0-9]*; do
        stat="$(cat "$dir/stat" 2>/dev/null)" || continue
        state="${stat##*) }"
        [[ ${state%% *} != Z && "$(tr '\0' ' ' <"$dir/cmdline" 2>/dev/null)" == *"$1"* ]] && echo "${dir#/proc/}"
    done
    return 0
}

# check_client_host <prefix-path or ""> <prefix>: examples/client-host builds
# against the package's client, which runs the plugin_scan_all of <prefix>:
# a good module, one that fails and one that crashes each get their line; a
# run over a module that hangs stops on SIGINT, and leaves nothing running.
check_client_host() {
    local prefix_path="$1" prefix="$2"
    host_builds=$((host_builds + 1))
    local host_build="$work/host-$host_builds"
    bounded 600 cmake -S "$root/examples/client-host" -B "$host_build" \
        ${prefix_path:+-DCMAKE_PREFIX_PATH="$prefix_path"} >"$work/host-configure.log" \
        || { cat "$work/host-configure.log" >&2; fail "examples/client-host does not configure"; }
    bounded 1200 cmake --build "$host_build" >"$work/host-build.log" \
        || { cat "$work/host-build.log" >&2; fail "examples/client-host does not build"; }
    readelf -d "$host_build/client_host" | grep -Eq 'NEEDED.*\[libvst3_gui_client\.so\.[0-9.]+\]' \
        || fail "client_host does not link libvst3_gui_client.so"
    local crashes="$fixtures/entry_segfault.vst3" hangs="$fixtures/entry_hangs.vst3"
    capture "$host_build/client_host" "$two_audio" "$entry_false" "$crashes"
    expect "client_host ($prefix): status" 0 "$status"
    expect "client_host ($prefix): lines, in list order" "0	$two_audio	ok	-	First Audio	Second Audio
1	$entry_false	failed	entry-failed
2	$crashes	crashed	signal" "$(printf '%s' "$out" | LC_ALL=C sort)"
    expect "client_host ($prefix): its last line" "client_host: scanned 3 of 3 modules" "$(printf '%s' "$err" | tail -n 1)"
    # Stopped by SIGINT once the hanging module's scanner runs.
    "$host_build/client_host" --time-limit 600000 "$hangs" >"$work/out" 2>"$work/err" &
    local host=$! tries
    for ((tries = 0; tries < 300; ++tries)); do
        [[ -n "$(processes_naming "--verdict-fd 4 $hangs")" ]] && break
        sleep 0.1
    done
    kill -INT "$host"
    status=0
    wait "$host" || status=$?
    expect "client_host ($prefix) stopped: status" 3 "$status"
    expect "client_host ($prefix) stopped: its last line" "client_host: stopped after 0 of 1 modules" \
        "$(tail -n 1 "$work/err")"
    for ((tries = 0; tries < 300; ++tries)); do
        [[ -z "$(processes_naming "$hangs")" ]] && break
        sleep 0.1
    done
    expect "processes of the stopped client_host ($prefix) left" "" "$(processes_naming "$hangs")"
    last_client_host="$host_build/client_host"
}

# check_client_package <prefix-path or ""> <pkg-config dir or ""> <prefix>:
# the CMake package gives the programs of <prefix> as imported executables
# and the schema's folder; the pkg-config files give the same paths, and a
# host built with vst3_gui_client's flags alone runs.
check_client_package() {
    local prefix_path="$1" pc_dir="$2" prefix="$3"
    local probe="$work/package-probe"
    rm -rf "$probe" && mkdir -p "$probe/source"
    cat >"$probe/source/CMakeLists.txt" <<'EOF'
cmake_minimum_required(VERSION 3.18)
project(package_probe LANGUAGES C)
find_package(vst3_gui 0.1 REQUIRED COMPONENTS client programs)
file(GENERATE OUTPUT "${CMAKE_BINARY_DIR}/found.txt" CONTENT "$<TARGET_FILE:vst3_gui::plugin_scan_all>
$<TARGET_FILE:vst3_gui::plugin_scanner>
$<TARGET_FILE:vst3_gui::plugin_probe>
$<TARGET_FILE:vst3_gui::plugin_sandbox>
${VST3_GUI_SCHEMA_DIR}
")
EOF
    bounded 600 cmake -S "$probe/source" -B "$probe/build" ${prefix_path:+-DCMAKE_PREFIX_PATH="$prefix_path"} \
        >"$work/probe-configure.log" \
        || { cat "$work/probe-configure.log" >&2; fail "the CMake package lacks the client or the programs"; }
    local expected="$prefix/bin/plugin_scan_all
$prefix/bin/plugin_scanner
$prefix/bin/plugin_probe
$prefix/bin/plugin_sandbox
$prefix/share/vst3_gui/schema"
    expect "the CMake package's programs and schema ($prefix)" "$expected" "$(cat "$probe/build/found.txt")"
    [[ -f "$prefix/share/vst3_gui/schema/plugin_scanner.schema.json" ]] || fail "no schema in $prefix/share/vst3_gui/schema"
    local name value found=""
    for name in plugin_scan_all plugin_scanner plugin_probe plugin_sandbox schemadir; do
        found+="$(realpath -m "$(PKG_CONFIG_PATH="$pc_dir" pkg-config --variable="$name" vst3_gui_client)")"$'\n'
    done
    expect "vst3_gui_client.pc's programs and schema ($prefix)" "$expected" "${found%$'\n'}"
    for name in plugin_scanner plugin_probe schemadir; do
        value="$(realpath -m "$(PKG_CONFIG_PATH="$pc_dir" pkg-config --variable="$name" vst3_gui)")"
        grep -qxF "$value" <<<"$expected" || fail "vst3_gui.pc's $name is $value"
    done
    local flags
    flags="$(PKG_CONFIG_PATH="$pc_dir" pkg-config --cflags --libs vst3_gui_client)" || fail "pkg-config knows no vst3_gui_client"
    # shellcheck disable=SC2086  # the flags are words
    bounded 300 cc -o "$work/pc-client-host" "$root/examples/client-host/client_host.c" $flags \
        || fail "examples/client-host does not build with pkg-config's flags"
    capture env LD_LIBRARY_PATH="$(PKG_CONFIG_PATH="$pc_dir" pkg-config --variable=libdir vst3_gui_client)" \
        "$work/pc-client-host" "$two_audio"
    expect "client_host built with pkg-config: line" "0	$two_audio	ok	-	First Audio	Second Audio"$'\n' "$out"
}

note "install into a prefix and move it"
bounded 600 cmake --install "$build" --prefix "$work/staged/usr" >/dev/null
mv "$work/staged" "$work/moved"
moved="$work/moved/usr"
check_tree "$moved"
check_hardening "$moved"
check_branch_targets "$moved"
check_scanner "$moved/bin/plugin_scanner"
check_scan_module "$moved"
check_probe "$moved"
check_scan_all "$moved"
check_host "$moved" "$(library_dir "$moved")/cmake/vst3_gui" OFF
check_host "$moved" "$(library_dir "$moved")/cmake/vst3_gui" ON
check_editor_host "$moved" OFF
check_editor_host "$moved" ON
check_pkg_config "$(library_dir "$moved")/pkgconfig"
check_client_host "$moved" "$moved"
check_client_package "$moved" "$(library_dir "$moved")/pkgconfig" "$moved"

note "make the Debian packages"
bounded 1200 cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/package" >"$work/cpack.log" 2>&1 \
    || { cat "$work/cpack.log" >&2; fail "cpack failed"; }
debs=()
for package_name in "${package_names[@]}"; do
    deb="$(find "$work/package" -maxdepth 1 -name "${package_name}_*.deb")"
    [[ -f "$deb" ]] || fail "cpack made no ${package_name}_*.deb"
    debs+=("$deb")
    # Debian's checks: no error, no warning.
    lintian_report="$(lintian "$deb" 2>/dev/null | grep -E '^[EW]: ' || true)"
    expect "lintian errors and warnings of $(basename "$deb")" "" "$lintian_report"
    dpkg-deb -c "$deb" | awk '{print $6}' | grep -qxF "./usr/share/doc/$package_name/copyright" \
        || fail "$package_name has no /usr/share/doc/$package_name/copyright"
done
expect "packages cpack made" "${#package_names[@]}" "$(find "$work/package" -maxdepth 1 -name '*.deb' | wc -l)"
depends="$(dpkg-deb -f "${debs[0]}" Depends)"
for dependency in libc6 libstdc++6 libsqlite3-0 libxxhash0; do
    tr ',' '\n' <<<"$depends" | awk '{print $1}' | grep -qxF "$dependency" || fail "plugin-scanner's Depends lacks $dependency: $depends"
done
version="$(sed -n 's/^#define VST3_GUI_VERSION "\(.*\)"$/\1/p' "$root/scanlib/include/vst3_gui/vst3_gui.h")"
expect "shlibs of ${package_names[1]}" "libvst3_gui 0.1 libvst3-gui0.1 (>= $version)
libvst3_gui_client 0.1 libvst3-gui0.1 (>= $version)" \
    "$(dpkg-deb --ctrl-tarfile "${debs[1]}" | tar -xO ./shlibs)"
# The symbols file lists exactly the library's exports.
expect "symbols of ${package_names[1]}" "$(LC_ALL=C sort <<<"$exported_functions
$client_functions")" \
    "$(dpkg-deb --ctrl-tarfile "${debs[1]}" | tar -xO ./symbols | sed -n 's/^ \([^@]*\)@Base .*/\1/p' | LC_ALL=C sort)"
# The client runs the programs' plugin_scan_all.
expect "Recommends of ${package_names[1]}" "plugin-scanner (>= $version)" "$(dpkg-deb -f "${debs[1]}" Recommends)"
files="$(for deb in "${debs[@]}"; do dpkg-deb -c "$deb"; done | awk '$1 !~ /^d/ {print $6}' | sed 's|^\./|/|')"
for file in /usr/bin/plugin_scanner /usr/bin/plugin_probe /usr/share/man/man1/plugin_probe.1.gz \
    /usr/libexec/plugin_scanner/plugin_scan_module \
    /usr/include/vst3_gui/vst3_gui.h /usr/include/vst3_gui/vst3_gui.hpp \
    /usr/include/vst3_gui/detach_editor_view.h \
    /usr/include/vst3_gui_client/vst3_gui_client.h /usr/include/vst3_gui_client/vst3_gui_client.hpp \
    libvst3_gui_client.so libvst3_gui_client.so.0.1 pkgconfig/vst3_gui_client.pc \
    /usr/share/man/man1/plugin_scanner.1.gz libvst3_gui.a libvst3_gui.so libvst3_gui.so.0.1 \
    cmake/vst3_gui/vst3_guiConfig.cmake pkgconfig/vst3_gui.pc /usr/share/vst3_gui/schema/plugin_scanner.schema.json \
    /usr/share/bash-completion/completions/plugin_scan_all; do
    grep -qE "^/usr/lib/[^/]+-linux-gnu/$file\$|^$file\$" <<<"$files" || fail "the packages lack $file (in the multiarch folder)"
done
while read -r file; do
    [[ ! -e "$file" && ! -L "$file" ]] || fail "$file exists already; installing the packages would replace it"
done <<<"$files"

note "install the packages"
installed_by_us=1
bounded 600 dpkg -i "${debs[@]}" >"$work/dpkg.log" || { cat "$work/dpkg.log" >&2; fail "dpkg -i failed"; }
check_tree /usr
check_hardening /usr
check_scanner /usr/bin/plugin_scanner
check_scan_module /usr
check_probe /usr
check_scan_all /usr
expect "man -w plugin_scanner" /usr/share/man/man1/plugin_scanner.1.gz "$(man -w plugin_scanner)"
for page in /usr/share/man/man1/plugin_scan*.1.gz /usr/share/man/man1/plugin_probe.1.gz; do
    warnings="$(zcat "$page" | groff -man -ww -z 2>&1)"
    expect "groff warnings of $page" "" "$warnings"
done
check_host "" "$(library_dir /usr)/cmake/vst3_gui" OFF
if readelf -d "$last_host" | grep -Eq '\((RPATH|RUNPATH)\)'; then
    fail "host built against /usr has a run path"
fi
# A package of a host built against the library depends on this minor
# version or later (from the symbols file), not on one patch release.
mkdir -p "$work/shlibdeps/debian" && : >"$work/shlibdeps/debian/control"
expect "dpkg-shlibdeps of a host linked with libvst3_gui.so" "libvst3-gui0.1 (>= 0.1.0)" \
    "$(cd "$work/shlibdeps" && dpkg-shlibdeps -O "$last_host" 2>/dev/null | tr ',' '\n' | sed -n 's/^ *\(shlibs:Depends=\)\{0,1\}\(libvst3-gui.*\)$/\2/p')"
check_host "" "$(library_dir /usr)/cmake/vst3_gui" ON
check_editor_host /usr OFF
check_editor_host /usr ON
check_pkg_config ""
check_client_host "" /usr
expect "dpkg-shlibdeps of a host linked with libvst3_gui_client.so" "libvst3-gui0.1 (>= $version)" \
    "$(cd "$work/shlibdeps" && dpkg-shlibdeps -O "$last_client_host" 2>/dev/null | tr ',' '\n' | sed -n 's/^ *\(shlibs:Depends=\)\{0,1\}\(libvst3-gui.*\)$/\2/p')"
check_client_package "" "" /usr

note "remove the packages"
bounded 300 dpkg --purge "${package_names[@]}" >/dev/null
installed_by_us=0
for package_name in "${package_names[@]}"; do
    if dpkg-query -W "$package_name" >/dev/null 2>&1; then
        fail "dpkg still knows $package_name after the purge"
    fi
done
while read -r file; do
    [[ ! -e "$file" && ! -L "$file" ]] || fail "$file is left after removing the packages"
done <<<"$files"
note "passed"
