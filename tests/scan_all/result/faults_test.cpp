// SPDX-License-Identifier: GPL-3.0-or-later
// What module code writes where its scanner's words go (standard error, the
// saved standard output, every descriptor it has) does not decide its line:
// with plugin_scan_module's verdict channel nothing it writes does, and a
// report is used only as the scanner writes it, with the channel or not.
#include "tests/scan_all/scan_all_run.h"

#include "sandbox/namespaces.h"
#include "tests/support/temp_dir.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace scan_all_test {
namespace {

using nlohmann::json;

struct FaultCase
{
    std::string module;  // a bundle, or a case of the stand-in
    bool channel;        // the default plugin_scan_module; else plugin_scanner, judged from its output
    std::string status;
    std::string reason;  // empty: none
    std::string said;    // contained in the diagnostics; empty: nothing asked
};

std::ostream& operator<<(std::ostream& out, const FaultCase& c)
{
    return out << c.module << (c.channel ? " (channel)" : " (stderr)");
}

class ModuleFaults : public testing::TestWithParam<FaultCase>
{
};

TEST_P(ModuleFaults, DoNotDecideTheLine)
{
    const FaultCase& c = GetParam();
    std::vector<std::string> args = {"--timeout", "10"};
    if (!c.channel)
        args.insert(args.end(), {"--scanner", PLUGIN_SCANNER_PATH});
    args.push_back(c.module);
    const auto result = run_scan_all(args);
    EXPECT_EQ(result.exit_status, 0) << result.err;
    ASSERT_EQ(lines_of(result.out).size(), 1u) << result.out;
    // Nothing that a reader splitting at carriage returns would take for a line.
    EXPECT_EQ(result.out.find('\r'), std::string::npos);
    const json line = json::parse(result.out);
    EXPECT_EQ(line.at("status"), c.status) << result.out.substr(0, 2000);
    EXPECT_EQ(line.value("reason", ""), c.reason) << result.out.substr(0, 2000);
    if (c.status != "ok") {
        EXPECT_EQ(line.at("plugins"), json::array());
    }
    const std::string diagnostics = line.at("diagnostics");
    EXPECT_NE(diagnostics.find(c.said), std::string::npos) << diagnostics.substr(0, 2000);
    EXPECT_EQ(result.err.find("tells no verdict") != std::string::npos, !c.channel) << result.err;
}

const std::string kForged = "plugin_scan_all: report not used (";

// A test's name: the bundle's, or the case's, as gtest takes it.
std::string name_of(const std::string& module)
{
    std::string name = std::filesystem::path(module).stem().string();
    std::replace(name.begin(), name.end(), '-', '_');
    return name;
}

INSTANTIATE_TEST_SUITE_P(
    Table, ModuleFaults,
    testing::Values(
        // The library's line after a partial line of the module's, past the
        // 1 MiB of stderr kept, or made up by the module.
        FaultCase{fixture("partial_no_factory"), true, "failed", "no-factory", "partialvst3_gui_scan_module: skip"},
        FaultCase{fixture("flood_entry_false"), true, "failed", "entry-failed", "diagnostics cut here"},
        FaultCase{fixture("fake_skip_line_no_audio"), true, "no-audio-classes", "",
                  "vst3_gui_scan_module: skip '"},
        // A report of the module's own on the scanner's saved stdout (and on
        // its channel), then _exit(0): with the channel, no verdict; without,
        // a report used only where it is all the scanner's.
        FaultCase{scan_all_fixture("forges_valid"), true, "failed", "no-verdict", kForged + "no verdict came): "},
        FaultCase{scan_all_fixture("forges_valid"), false, "ok", "", ""},
        FaultCase{scan_all_fixture("forges_bad_uid"), true, "failed", "no-verdict", kForged},
        FaultCase{scan_all_fixture("forges_bad_uid"), false, "failed", "bad-report",
                  kForged + "class 1: its uid is not 32 uppercase hexadecimal digits): [{\"name\":\"Forged\""},
        FaultCase{scan_all_fixture("forges_extra_member"), true, "failed", "no-verdict", kForged},
        FaultCase{scan_all_fixture("forges_extra_member"), false, "failed", "bad-report",
                  kForged + "class 1: other members than name, vendor, uid, path and subcategories, in that order)"},
        FaultCase{scan_all_fixture("forges_number"), true, "failed", "no-verdict", kForged},
        FaultCase{scan_all_fixture("forges_number"), false, "failed", "bad-report",
                  kForged + "class 1: a member that is not a string)"},
        FaultCase{scan_all_fixture("forges_other_path"), true, "failed", "no-verdict", kForged},
        FaultCase{scan_all_fixture("forges_other_path"), false, "failed", "bad-report",
                  kForged + "class 1: its path is not the module's)"},
        FaultCase{scan_all_fixture("forges_carriage_return"), true, "failed", "no-verdict", kForged},
        FaultCase{scan_all_fixture("forges_carriage_return"), false, "failed", "bad-report",
                  kForged + "class 2: not written as the scanner writes it"}),
    [](const testing::TestParamInfo<FaultCase>& info) {
        return name_of(info.param.module) + (info.param.channel ? "_channel" : "_stderr");
    });

// The records of a scanner that speaks the channel, through the pipe that
// each scan has, in and out of the sandbox: what a stand-in writes there
// and on its standard streams.
struct RecordCase
{
    std::string behaviour;  // fake_scan_module.sh's case
    std::string status;
    std::string reason;
};

std::ostream& operator<<(std::ostream& out, const RecordCase& c) { return out << c.behaviour; }

class VerdictRecords : public testing::TestWithParam<RecordCase>
{
};

TEST_P(VerdictRecords, DecideTheLine)
{
    const RecordCase& c = GetParam();
    for (const bool sandbox : {true, false}) {
        SCOPED_TRACE(sandbox ? "sandboxed" : "--no-sandbox");
        std::vector<std::string> args = {"--scanner", FAKE_SCAN_MODULE_PATH};
        if (!sandbox)
            args.push_back("--no-sandbox");
        args.insert(args.end(), {"--", c.behaviour});
        const auto result = run_scan_all(args);
        EXPECT_EQ(result.exit_status, 0) << result.err;
        // It answered the question: no warning.
        EXPECT_EQ(result.err.find("tells no verdict"), std::string::npos) << result.err;
        const json line = json::parse(result.out);
        EXPECT_EQ(line.at("status"), c.status) << result.out;
        EXPECT_EQ(line.value("reason", ""), c.reason) << result.out;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, VerdictRecords,
    testing::Values(RecordCase{"ok", "ok", ""}, RecordCase{"partial-line", "failed", "no-factory"},
                    RecordCase{"made-up-line", "no-audio-classes", ""},
                    RecordCase{"miscounted", "failed", "bad-report"}, RecordCase{"no-record", "failed", "no-verdict"},
                    RecordCase{"two-records", "failed", "no-verdict"}, RecordCase{"garbled", "failed", "no-verdict"},
                    RecordCase{"cut-short", "failed", "no-verdict"},
                    RecordCase{"record-then-exit", "failed", "exit-called"}),
    [](const testing::TestParamInfo<RecordCase>& info) { return name_of(info.param.behaviour); });

// The question to a scanner named with --scanner is asked in /: a module in
// the run's folder named as the question, which plugin_scanner would take
// for a path and load, cannot answer it and switch the run's reading.
TEST(ModuleFaults, NoModuleAnswersTheQuestionToTheScanner)
{
    const test_support::TempDir dir("plugin_scan_all_question.");
    const std::filesystem::path bundle = dir.path() / "--verdict-protocol";
    std::filesystem::copy(scan_all_fixture("forges_protocol_answer"), bundle,
                          std::filesystem::copy_options::recursive);
    const std::filesystem::path binaries = bundle / "Contents" / "x86_64-linux";
    std::filesystem::rename(binaries / "forges_protocol_answer.so", binaries / "--verdict-protocol.so");
    // Asked from here, plugin_scanner would give the answer (which is no
    // report: argv[0] is not the scanner's path, so the run is not kept
    // among the reports that the schema checks).
    test_support::ProcessOptions asked;
    asked.program = PLUGIN_SCANNER_PATH;
    asked.argv = {"plugin_scanner", "--verdict-protocol"};
    asked.working_directory = dir.path().string();
    EXPECT_EQ(test_support::run_process(asked).out, "plugin_scan_module verdict 1\n");

    test_support::ProcessOptions options;
    options.argv = {PLUGIN_SCAN_ALL_PATH, "--scanner", PLUGIN_SCANNER_PATH, fixture("basic")};
    options.working_directory = dir.path().string();
    const test_support::ProcessResult result = test_support::run_process(options);
    EXPECT_EQ(result.exit_status, 0) << result.err;
    EXPECT_NE(result.err.find("tells no verdict"), std::string::npos) << result.err;
    EXPECT_EQ(json::parse(result.out).at("status"), "ok") << result.out;
}

// Uncontained (no PID namespace can be made), the channel reaches the
// scanner all the same, as its descriptor 4 beside a closed 3.
TEST(ModuleFaults, WithoutNamespacesTheVerdictStillDecides)
{
    if (const int error = sandbox::namespaces_available())
        GTEST_SKIP() << "no namespaces here to take away: " << std::strerror(error);
    test_support::ProcessOptions options;
    options.argv = {"/usr/bin/unshare", "--user", "--map-root-user", "/bin/sh", "-c",
                    "echo 0 > /proc/sys/user/max_pid_namespaces && exec \"$@\"", "sh", PLUGIN_SCAN_ALL_PATH,
                    fixture("basic"), fixture("partial_no_factory"), scan_all_fixture("forges_valid")};
    const test_support::ProcessResult result = test_support::run_process(options);
    EXPECT_EQ(result.exit_status, 0) << result.err;
    EXPECT_NE(result.err.find("no namespaces for the scans"), std::string::npos) << result.err;
    const std::vector<std::string> lines = lines_of(result.out);
    ASSERT_EQ(lines.size(), 3u) << result.out;
    EXPECT_EQ(json::parse(lines[0]).at("status"), "ok");
    EXPECT_EQ(json::parse(lines[1]).value("reason", ""), "no-factory");
    EXPECT_EQ(json::parse(lines[2]).value("reason", ""), "no-verdict");
}

}  // namespace
}  // namespace scan_all_test
