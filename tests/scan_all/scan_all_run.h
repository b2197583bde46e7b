// SPDX-License-Identifier: GPL-3.0-or-later
// Shared pieces of the plugin_scan_all tests: running it, reading its lines,
// and checking that no process it started is left.
#pragma once

#include "tests/support/process.h"

#include <filesystem>
#include <string>
#include <sys/types.h>
#include <vector>

namespace scan_all_test {

// A fixture module's bundle.
std::string fixture(const std::string& name);

// A bundle of the modules that only these tests run (tests/scan_all/fixtures).
std::string scan_all_fixture(const std::string& name);

// A copy of the sandbox_attempt fixture as `folder`/sandbox_attempt.vst3
// (the folder made, readable by all), whose scan tries `attempt`
// (tests/fixtures/modules/sandbox_attempt.cpp); the bundle's path.
std::string attempt_bundle(const std::filesystem::path& folder, const std::string& attempt);

// The zam-plugins bundles in /usr/lib/vst3, sorted; empty when not installed.
std::vector<std::string> real_modules();

// Lets a sanitizer build of the scanner die of SIGSEGV as a plain build
// does, for every process started from here on (ASAN_OPTIONS handle_segv=0).
void let_segfaults_kill();

// plugin_scan_all with these arguments after argv[0] (after let_segfaults_kill).
test_support::ProcessResult run_scan_all(const std::vector<std::string>& args, int timeout_seconds = 120);

// plugin_scan_all with these arguments and its descriptor 3 on `redirect`
// (a shell redirection: "3>file").
test_support::ProcessResult run_with_fd3(const std::string& redirect, const std::vector<std::string>& args);

// The output split into lines without their "\n"; a missing final "\n" is
// kept visible as a last line "<no newline>".
std::vector<std::string> lines_of(const std::string& out);

// Standard error without the lines after the summary that name the problem
// modules ("plugin_scan_all: problem: ...", "plugin_scan_all: N more
// problems"), for the tests of what else it says.
std::string without_named_problems(const std::string& err);

// What the scanner alone prints for `path`, without the final "\n".
std::string scanner_report(const std::string& path);

// The contents of a file, or what could be read of it; for /proc files of
// processes that may end while they are read.
std::string read_file(const std::string& path);

// Makes this process the reaper of its orphaned descendants, so a process
// that plugin_scan_all leaves behind (running or a zombie) becomes our child.
void adopt_orphans();

// Children of this process: each is a leftover of a run once run_process has
// returned. Kills and reaps them, with their process groups and sessions and
// whatever they hand down, so one failing test does not spill into others.
std::vector<pid_t> collect_leftover_children();

}  // namespace scan_all_test
