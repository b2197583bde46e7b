// SPDX-License-Identifier: GPL-3.0-or-later
// Modules that give no classes: the one line on stderr that says why, the
// empty report, and status 0.
#include "tests/e2e/scanner_run.h"

#include <gtest/gtest.h>

namespace e2e {
namespace {

struct LoadFailureCase
{
    const char* name;
    std::string entry;   // under the fixture directory
    std::string stderr;  // @PATH@ stands for the scanned path
    // The path's shared object, when the line ends with dlopen's own message
    // for it (this system's wording, so it is asked of dlopen here).
    std::string dlopen_file;
};

std::ostream& operator<<(std::ostream& out, const LoadFailureCase& c) { return out << c.name; }

class LoadFailure : public testing::TestWithParam<LoadFailureCase>
{
};

std::string case_name(const testing::TestParamInfo<LoadFailureCase>& info) { return info.param.name; }

TEST_P(LoadFailure, WritesOneLineAndAnEmptyReport)
{
    const LoadFailureCase& c = GetParam();
    const std::string path = std::string(FIXTURE_MODULES_DIR) + "/" + c.entry;
    std::string expected_err = with_path(c.stderr, path);
    if (!c.dlopen_file.empty())
        expected_err += dlopen_error(path + "/" + c.dlopen_file) + "\n";

    const auto result = scan({path});
    EXPECT_EQ(result.err, expected_err);
    EXPECT_EQ(result.out, "[]\n");
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.signal, 0);
}

const std::string kSkip = "vst3_gui_scan_module: skip '@PATH@': ";
const std::string kNotModuleDirectory = kSkip + "@PATH@ is not a module directory.\n";

INSTANTIATE_TEST_SUITE_P(
    NotLoadable, LoadFailure,
    testing::Values(
        LoadFailureCase{"plain_directory", "plain_directory", kNotModuleDirectory, {}},
        LoadFailureCase{"no_contents", "no_contents.vst3", kNotModuleDirectory, {}},
        LoadFailureCase{"no_arch", "no_arch.vst3", kNotModuleDirectory, {}},
        LoadFailureCase{"regular_file", "regular_file.vst3", kNotModuleDirectory, {}},
        LoadFailureCase{"missing", "missing.vst3", kNotModuleDirectory, {}},
        LoadFailureCase{"text_so", "text_so.vst3", kSkip + "dlopen failed.\n",
                        "Contents/" FIXTURE_MACHINE_DIR "/text_so.so"},
        LoadFailureCase{"truncated_header", "truncated_header.vst3", kSkip + "dlopen failed.\n",
                        "Contents/" FIXTURE_MACHINE_DIR "/truncated_header.so"},
        // Refused before the loader sees them, without blocking on the FIFO.
        LoadFailureCase{"fifo_so", "fifo_so.vst3",
                        kSkip + "dlopen failed.\n@PATH@/Contents/" FIXTURE_MACHINE_DIR "/fifo_so.so: not a regular file\n",
                        {}},
        LoadFailureCase{"directory_so", "directory_so.vst3",
                        kSkip + "dlopen failed.\n@PATH@/Contents/" FIXTURE_MACHINE_DIR
                                "/directory_so.so: not a regular file\n",
                        {}},
        LoadFailureCase{"wrong_so_name", "wrong_so_name.vst3", kSkip + "dlopen failed.\n",
                        "Contents/" FIXTURE_MACHINE_DIR "/wrong_so_name.so"},
        LoadFailureCase{"missing_module_entry", "missing_module_entry.vst3",
                        kSkip + "The shared library does not export the required 'ModuleEntry' function\n", {}},
        LoadFailureCase{"missing_module_exit", "missing_module_exit.vst3",
                        kSkip + "The shared library does not export the required 'ModuleExit' function\n", {}},
        LoadFailureCase{"missing_get_plugin_factory", "missing_get_plugin_factory.vst3",
                        kSkip + "The shared library does not export the required 'GetPluginFactory' function\n",
                        {}}),
    case_name);

INSTANTIATE_TEST_SUITE_P(
    EntryPoints, LoadFailure,
    testing::Values(
        LoadFailureCase{"entry_false", "entry_false.vst3", kSkip + "Calling 'ModuleEntry' failed\n", {}},
        LoadFailureCase{"factory_null", "factory_null.vst3",
                        kSkip + "Calling 'GetPluginFactory' returned nullptr\n", {}},
        LoadFailureCase{"factory_refuses_iid", "factory_refuses_iid.vst3",
                        kSkip + "Calling 'GetPluginFactory' returned nullptr\n", {}}),
    case_name);

const std::string kException = "vst3_gui_scan_module: exception for '@PATH@': ";
const std::string kUnknownException = "vst3_gui_scan_module: unknown exception for '@PATH@'\n";

// A module-defined exception type is gone with the module's code once the
// module is released; reading it must still work.
INSTANTIATE_TEST_SUITE_P(
    Exceptions, LoadFailure,
    testing::Values(
        LoadFailureCase{"entry_throws_std", "entry_throws_std.vst3", kException + "fixture: ModuleEntry failed\n", {}},
        LoadFailureCase{"entry_throws_int", "entry_throws_int.vst3", kUnknownException, {}},
        LoadFailureCase{"entry_throws_own", "entry_throws_own.vst3",
                        kException + "fixture: module-defined exception from ModuleEntry\n", {}},
        LoadFailureCase{"entry_throws_own_plain", "entry_throws_own_plain.vst3", kUnknownException, {}},
        LoadFailureCase{"factory_throws_std", "factory_throws_std.vst3",
                        kException + "fixture: GetPluginFactory failed\n", {}},
        LoadFailureCase{"factory_throws_int", "factory_throws_int.vst3", kUnknownException, {}},
        LoadFailureCase{"factory_throws_own", "factory_throws_own.vst3",
                        kException + "fixture: module-defined exception from GetPluginFactory\n", {}},
        LoadFailureCase{"factory_throws_own_plain", "factory_throws_own_plain.vst3", kUnknownException, {}},
        // Thrown by the factory while it is read: its vendor, its class count,
        // a class (asked through the richest interface first).
        LoadFailureCase{"factory_info_throws", "factory_info_throws.vst3",
                        kException + "fixture: getFactoryInfo failed\n", {}},
        LoadFailureCase{"count_throws", "count_throws.vst3", kException + "fixture: countClasses failed\n", {}},
        LoadFailureCase{"class_info_throws", "class_info_throws.vst3",
                        kException + "fixture: getClassInfoUnicode failed\n", {}},
        LoadFailureCase{"class_info_throws_int", "class_info_throws_int.vst3", kUnknownException, {}}),
    case_name);

// Headers whole, segments cut off: the loader maps pages that the file does
// not have, and touching them faults. dlopen's own message for it cannot be
// asked for in this process, so only the form of the line is checked.
TEST(LoadFailure, TruncatedSharedObjectIsSkippedNotFatal)
{
    const std::string path = fixture_bundle("truncated_so");
    const auto result = scan({path});
    EXPECT_EQ(result.signal, 0) << "killed by signal " << result.signal;
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.out, "[]\n");
    const std::string prefix = with_path(kSkip, path);
    EXPECT_EQ(result.err.compare(0, prefix.size(), prefix), 0) << result.err;
    EXPECT_EQ(result.err.empty() ? '\0' : result.err.back(), '\n');
}

}  // namespace
}  // namespace e2e
