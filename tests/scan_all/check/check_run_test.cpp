// SPDX-License-Identifier: GPL-3.0-or-later
// --check over the check fixtures: the checker's object in the line, with
// the plain scan's plugins; a check that module code ends is a fail that
// says how, and the checker runs again for the others, within its bound.
#include "tests/scan_all/scan_all_run.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>

namespace scan_all_test {
namespace {

using nlohmann::json;

std::string check_fixture(const std::string& name)
{
    return std::string(CHECK_FIXTURES_DIR) + "/" + name + ".vst3";
}

struct CheckCase
{
    std::string module;  // a check fixture
    std::string failed;  // the one check that fails; empty: none
    std::string detail;  // its detail
};

std::ostream& operator<<(std::ostream& out, const CheckCase& c) { return out << c.module; }

class CheckRun : public testing::TestWithParam<CheckCase>
{
};

// The module's checks: one fail at most, every other check run (pass, or a
// skip that the class's shape explains), and the cost measured.
TEST_P(CheckRun, TheFailingCheckAloneFailsAndTheRestRun)
{
    const CheckCase& c = GetParam();
    const std::string module = check_fixture(c.module);
    const auto result = run_scan_all({"--check", "--timeout", "5", "--", module});
    EXPECT_EQ(result.exit_status, 0) << result.err;
    ASSERT_EQ(lines_of(result.out).size(), 1u) << result.out.substr(0, 2000);
    const json line = json::parse(result.out);
    EXPECT_EQ(line.at("status"), "ok");
    EXPECT_EQ(nlohmann::ordered_json::parse(result.out).at("plugins").dump(), scanner_report(module));
    EXPECT_EQ(line.at("check_end"), "checked");
    EXPECT_TRUE(line.at("cached") == false);
    const json& classes = line.at("check").at("classes");
    ASSERT_EQ(classes.size(), 1u);
    std::vector<std::string> failed;
    for (const json& check : classes[0].at("checks")) {
        if (check.at("result") == "fail") {
            failed.push_back(check.at("name"));
            EXPECT_EQ(check.at("detail"), c.detail);
        } else if (check.at("result") == "skip") {
            EXPECT_EQ(check.at("name"), "instrument-notes");  // an effect has no event input
        }
    }
    EXPECT_EQ(failed, c.failed.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.failed});
    EXPECT_FALSE(classes[0].at("cost").is_null());
    EXPECT_TRUE(line.at("sandbox") == true);
}

INSTANTIATE_TEST_SUITE_P(Table, CheckRun,
                         testing::Values(CheckCase{"check_good", "", ""},
                                         CheckCase{"check_crash_block_1", "block-sizes", "ended by signal SIGSEGV at 48000 Hz, block size 1"},
                                         CheckCase{"check_crash_192k", "process-formats",
                                                   "ended by signal SIGSEGV at 192000 Hz, block size 512"},
                                         CheckCase{"check_hangs_in_process", "process-formats",
                                                   "ran past the time limit at 1234.5678 Hz, block size 512"},
                                         // Found by the checker itself: its run ends well.
                                         CheckCase{"check_automatable_read_only", "parameter-info",
                                                   "parameter 1 (id 1) is both automatable and read-only"}));

// A module without audio classes, and a path that is not scanned, are not
// handed to the checker.
TEST(CheckRun, WithoutAudioClassesNothingIsChecked)
{
    const auto result = run_scan_all({"--check", "--", fixture("controller_only"), "/nonexistent/Missing.vst3"});
    EXPECT_EQ(result.exit_status, 0) << result.err;
    const std::vector<std::string> lines = lines_of(result.out);
    ASSERT_EQ(lines.size(), 2u) << result.out;
    for (const std::string& text : lines) {
        const json line = json::parse(text);
        EXPECT_NE(line.at("status"), "ok");
        EXPECT_TRUE(line.at("check").is_null());
        EXPECT_EQ(line.at("check_end"), "not-checked");
    }
}

// A checker that ends in every check runs again, each time without one
// check more, at most 16 times (a crash), or while twice its limit lasts
// (a hang: two runs of one second each).
TEST(CheckRun, RerunsAreBounded)
{
    struct RerunCase
    {
        bool hangs;
        std::size_t runs;
        std::string end;
    };
    const std::vector<std::string> checks = {
        "bus-info",          "arrangements",    "parameter-info",   "initialize-twice",  "activate-cycles",
        "unsupported-setup", "process-formats", "block-sizes",      "silent-tail",       "no-output-changes",
        "second-thread",     "inputs-untouched", "instrument-notes", "state-round-trip", "controller-state",
        "automation-offsets", "random-parameters"};
    for (const RerunCase& c : {RerunCase{false, 17, "crashed"}, RerunCase{true, 2, "timeout"}}) {
        SCOPED_TRACE(c.end);
        test_support::TempDir dir("plugin_scan_all_check_reruns.");
        const std::string runs = (dir.path() / "runs").string();
        ::setenv("FAKE_CHECKER_RUNS", runs.c_str(), 1);
        if (c.hangs)
            ::setenv("FAKE_CHECKER_HANGS", "1", 1);
        const auto result = run_scan_all({"--timeout", "1", "--no-sandbox", "--check", "--checker", FAKE_CHECKER_PATH,
                                          "--", check_fixture("check_good")});
        ::unsetenv("FAKE_CHECKER_RUNS");
        ::unsetenv("FAKE_CHECKER_HANGS");
        EXPECT_EQ(result.exit_status, 0) << result.err;
        const std::vector<std::string> lines = lines_of(read_file(runs));
        ASSERT_EQ(lines.size(), c.runs);
        // Each run skips the checks that the runs before it ended in.
        std::string skipped = "run";
        for (std::size_t i = 0; i < lines.size(); ++i) {
            EXPECT_EQ(lines[i], skipped);
            skipped += " 000102030405060708090A0B0C0D0E0F:" + checks.at(i);
        }
        const json line = json::parse(result.out);
        EXPECT_EQ(line.at("status"), "ok");  // the scan's
        EXPECT_EQ(line.at("check_end"), c.end);
        EXPECT_TRUE(line.at("check").is_null());
    }
}

TEST(CheckRun, OptionsThatDoNotGoWithIt)
{
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--checker", "/bin/true", "/x.vst3"},
          {"--check", "--describe", "/x.vst3"},
          {"--check", "--moduleinfo", "prefer", "/x.vst3"},
          {"--check", "--format", "table", "/x.vst3"},
          {"--check", "--cache", "/tmp", "/x.vst3"}}) {
        SCOPED_TRACE(args[1]);
        const auto result = run_scan_all(args);
        EXPECT_EQ(result.exit_status, 2);
        EXPECT_TRUE(result.out.empty());
        EXPECT_NE(result.err.find(args[0] == "--checker" ? "--checker needs --check" : "exclude each other"),
                  std::string::npos)
            << result.err;
    }
}

}  // namespace
}  // namespace scan_all_test
