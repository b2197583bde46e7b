// SPDX-License-Identifier: GPL-3.0-or-later
// Usage, version, and the program's own errors: one line and a non-zero
// status, with nothing on stdout.
#include "tests/scan_all/scan_all_run.h"
#include "tests/support/temp_dir.h"
#include <vst3_gui/vst3_gui.h>

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace scan_all_test {
namespace {

namespace fs = std::filesystem;

struct ErrorCase
{
    std::vector<std::string> args;
    std::string err;
    int status;
};

// Cases print as their input, not as raw bytes.
void PrintTo(const ErrorCase& c, std::ostream* out)
{
    *out << testing::PrintToString(c.args);
}

class OwnErrors : public testing::TestWithParam<ErrorCase>
{
};

TEST_P(OwnErrors, GiveOneLineAndAStatus)
{
    const auto result = run_scan_all(GetParam().args);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, GetParam().err);
    EXPECT_EQ(result.exit_status, GetParam().status);
}

INSTANTIATE_TEST_SUITE_P(
    Table, OwnErrors,
    testing::Values(
        ErrorCase{{"--frobnicate"}, "plugin_scan_all: unknown option '--frobnicate' (see --help)\n", 2},
        ErrorCase{{"--jobs", "none", "a.vst3"},
                  "plugin_scan_all: --jobs wants a whole number from 1 to 256, not 'none' (see --help)\n", 2},
        ErrorCase{{"a.vst3", "--timeout"}, "plugin_scan_all: option '--timeout' needs a value (see --help)\n", 2},
        ErrorCase{{"--timeout", "0", "a.vst3"},
                  "plugin_scan_all: --timeout wants a number of seconds above 0, not '0' (see --help)\n", 2},
        ErrorCase{{"--scanner", "/nonexistent/plugin_scanner", "a.vst3"},
                  "plugin_scan_all: cannot run the scanner '/nonexistent/plugin_scanner': No such file or directory\n",
                  1},
        ErrorCase{{"--describe", "--probe", "/nonexistent/plugin_probe", "a.vst3"},
                  "plugin_scan_all: cannot run the probe '/nonexistent/plugin_probe': No such file or directory\n", 1},
        // Passes the first check, fails to start: the run stops at once.
        ErrorCase{{"--scanner", "/", "a.vst3", "b.vst3"},
                  "plugin_scan_all: cannot run the scanner '/' for 'a.vst3': Permission denied\n"
                  "plugin_scan_all: stopped: scanned 0 of 2 modules: 0 ok, 0 no-audio-classes, 0 failed, 0 crashed, "
                  "0 timeout; 0 sandboxed\n",
                  1}));

TEST(CommandLine, HelpGoesToStdout)
{
    const auto result = run_scan_all({"--help"});
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out.rfind("usage: plugin_scan_all [options] [path.vst3 | folder ...]\n", 0), 0u);
    for (const char* option : {"--jobs N", "--timeout SECONDS", "--scanner PATH", "--default-cache", "--quiet", "--help", "--version"})
        EXPECT_NE(result.out.find(option), std::string::npos) << option;
}

// The version that the project declares is the library header's.
TEST(CommandLine, Version)
{
    const auto result = run_scan_all({"--version"});
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.out, "plugin_scan_all " VST3_GUI_VERSION "\n");
}

// Module outcomes never change the status; the default scanner is the
// plugin_scan_module next to the program (the build tree), else the one in
// the installation's libexec/plugin_scanner/ (from its bin/), and it is not
// asked whether it tells verdicts.
TEST(CommandLine, DefaultScannerIsTheInternalOne)
{
    const auto result = run_scan_all({fixture("basic"), fixture("entry_segfault")});
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(lines_of(result.out).size(), 2u);
    EXPECT_NE(result.out.find("\"status\":\"ok\""), std::string::npos);

    // Copies of the program with the stand-in scanner where it looks (and
    // the plugin_sandbox that it starts scans through): the report is one
    // that only the stand-in writes.
    const test_support::TempDir dir("plugin_scan_all_default.");
    const fs::path sandbox = fs::path(PLUGIN_SCAN_ALL_PATH).parent_path() / "plugin_sandbox";
    const fs::path beside = dir.path() / "build", installed = dir.path() / "prefix";
    fs::create_directories(beside);
    fs::create_directories(installed / "bin");
    fs::create_directories(installed / "libexec" / "plugin_scanner");
    for (const fs::path& bin : {beside, installed / "bin"}) {
        fs::copy_file(PLUGIN_SCAN_ALL_PATH, bin / "plugin_scan_all");
        fs::copy_file(sandbox, bin / "plugin_sandbox");
    }
    fs::copy_file(FAKE_SCAN_MODULE_PATH, beside / "plugin_scan_module");
    fs::copy_file(FAKE_SCAN_MODULE_PATH, installed / "libexec" / "plugin_scanner" / "plugin_scan_module");
    // The stand-in reads its case from the path, which must name something
    // for plugin_scan_all to hand it over.
    std::ofstream(dir.path() / "ok").put('\n');
    for (const fs::path& bin : {beside, installed / "bin"}) {
        SCOPED_TRACE(bin.string());
        test_support::ProcessOptions options;
        options.working_directory = dir.path().string();
        options.argv = {(bin / "plugin_scan_all").string(), "ok"};
        const auto copied = test_support::run_process(options);
        EXPECT_EQ(copied.exit_status, 0) << copied.err;
        EXPECT_EQ(copied.out, R"({"path":"ok","status":"ok","plugins":[{"name":"Stand-in","vendor":"V",)"
                              R"("uid":"000102030405060708090A0B0C0D0E0F","path":"ok","subcategories":""}],"exit":0,)"
                              R"("signal":null,"diagnostics":"","sandbox":true,"sandbox_refused":[],"cached":false})"
                              "\n");
    }
}

}  // namespace
}  // namespace scan_all_test
