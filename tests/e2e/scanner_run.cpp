// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/e2e/scanner_run.h"

#include "tests/support/recorded_output.h"

#include <cstdlib>
#include <dlfcn.h>
#include <stdexcept>

namespace e2e {

std::string fixture_bundle(const std::string& name)
{
    return std::string(FIXTURE_MODULES_DIR) + "/" + name + ".vst3";
}

std::string fixture_shared_object(const std::string& name)
{
    // FIXTURE_MACHINE_DIR has to be a string literal, since it is joined to its neighbours at
    // compile time.
    return fixture_bundle(name) + "/Contents/" FIXTURE_MACHINE_DIR "/" + name + ".so";
}

std::string dlopen_error(const std::string& file)
{
    void* handle = ::dlopen(file.c_str(), RTLD_LAZY);
    // A file that loads has no error to return, so calling this with one is a mistake in the test.
    // The handle is closed before the throw.
    if (handle) {
        ::dlclose(handle);
        throw std::logic_error("dlopen succeeded for " + file);
    }
    // Must directly follow the failed dlopen, because dlerror reports the latest error and then
    // clears it.
    return ::dlerror();
}

fs::path copy_bundle(const std::string& fixture, const fs::path& dir, const std::string& name)
{
    const fs::path bundle = dir / (name + ".vst3");
    const fs::path machine_dir = bundle / "Contents" / FIXTURE_MACHINE_DIR;
    fs::create_directories(machine_dir);
    // Throws if the target exists, so a name can be used once per directory.
    fs::copy_file(fixture_shared_object(fixture), machine_dir / (name + ".so"));
    return bundle;
}

// Every report that a scan of these tests prints is checked against the schema.
const bool kReportsRecorded = test_support::record_scanner_reports();

test_support::ProcessResult scan(const std::vector<std::string>& args, const std::string& working_directory)
{
    test_support::ProcessOptions options;
    // The program's own path comes first as argv[0]; the caller's arguments follow.
    options.argv.push_back(PLUGIN_SCANNER_PATH);
    options.argv.insert(options.argv.end(), args.begin(), args.end());
    options.working_directory = working_directory;
    return test_support::run_process(options);
}

}  // namespace e2e
