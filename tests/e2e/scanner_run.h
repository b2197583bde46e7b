// Shared pieces of the end-to-end tests: where the fixtures are, temporary
// trees of bundles, and runs of the scanner with chosen streams.
#pragma once

#include "process.h"

#include <filesystem>
#include <string>
#include <vector>

namespace e2e {

namespace fs = std::filesystem;

inline const std::string kUsage = "usage: plugin_scanner <path.vst3> | --list\n";

// The bundle of a fixture module, and its shared object.
std::string fixture_bundle(const std::string& name);
std::string fixture_shared_object(const std::string& name);

// `text` with every "@PATH@" replaced by `path`. The path must need no JSON
// escaping, so that it stands for itself in expected reports.
std::string with_path(std::string text, const std::string& path);

// The message dlopen gives for this file in this process.
std::string dlopen_error(const std::string& file);

// A fresh directory under /tmp, removed with everything in it.
class TempDir
{
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// Copies the shared object of fixture `fixture` into a new bundle
// `<dir>/<name>.vst3` (its .so renamed to match) and returns the bundle path.
fs::path copy_bundle(const std::string& fixture, const fs::path& dir, const std::string& name);

// The scanner with these arguments after argv[0], run in `working_directory`
// (empty: the current one).
test_support::ProcessResult scan(const std::vector<std::string>& args, const std::string& working_directory = {});

}  // namespace e2e
