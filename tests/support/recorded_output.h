// SPDX-License-Identifier: GPL-3.0-or-later
// The lines that the tests' runs of a program print, kept for the check of
// every one of them against the schema (tests/schema). A test program names
// the program and the definition its lines follow; each run_process of it
// then appends its whole lines of standard output to
// SCHEMA_LINES_DIR/<definition>.<pid>.jsonl.
#pragma once

#include "tests/support/process.h"

#include <functional>
#include <string>
#include <vector>

namespace test_support {

// Whether a run's standard output holds lines of the definition: `args` are
// the run's arguments after the program's own path.
using RecordedRun = std::function<bool(const std::vector<std::string>& args, const ProcessResult& result)>;

// From now on, the runs of `program` (as argv[0], or as a later argument of a
// wrapper such as sh -c '... exec "$@"') that `wanted` accepts are recorded
// as lines of `definition`. Returns true, for a static initializer.
bool record_lines_of(const std::string& program, const std::string& definition, RecordedRun wanted);

// The reports of the scanner under test (PLUGIN_SCANNER_PATH): its runs
// that scan a module and end with status 0. Returns true.
bool record_scanner_reports();

// Records the whole lines of `text` as lines of `definition`, for output
// that a test reads some other way than run_process (another descriptor).
void record_lines(const std::string& definition, const std::string& text);

// Records the lines of `result` where `argv` is a run of a program named by
// record_lines_of (run_process calls it).
void record_run(const std::vector<std::string>& argv, const ProcessResult& result);

}  // namespace test_support
