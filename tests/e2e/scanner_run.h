// SPDX-License-Identifier: GPL-3.0-or-later
// Shared pieces of the end-to-end tests: where the fixtures are, temporary
// trees of bundles, and runs of the scanner with chosen streams.
#pragma once

#include "tests/support/process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/with_path.h"

#include <filesystem>
#include <string>
#include <vector>

namespace e2e {

namespace fs = std::filesystem;

inline const std::string kUsage = "usage: plugin_scanner <path.vst3> | --list\n";

// The bundle of a fixture module, and its shared object.
std::string fixture_bundle(const std::string& name);
std::string fixture_shared_object(const std::string& name);

using test_support::with_path;

// The message dlopen gives for this file in this process.
std::string dlopen_error(const std::string& file);

using test_support::TempDir;

// Copies the shared object of fixture `fixture` into a new bundle
// `<dir>/<name>.vst3` (its .so renamed to match) and returns the bundle path.
fs::path copy_bundle(const std::string& fixture, const fs::path& dir, const std::string& name);

// The scanner with these arguments after argv[0], run in `working_directory`
// (empty: the current one).
test_support::ProcessResult scan(const std::vector<std::string>& args, const std::string& working_directory = {});

}  // namespace e2e
