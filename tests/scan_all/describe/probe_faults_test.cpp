// SPDX-License-Identifier: GPL-3.0-or-later
// --describe against probe lines and records that the real probe never
// writes (a stand-in's, fake_probe.sh) and modules that fool a reader of
// stderr: a line is used only where it checks out against the schema and
// its module, it is read within a small multiple of its size, the probe's
// verdict decides, and a module whose loading hangs costs one time limit.
#include "tests/scan_all/scan_all_run.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <fcntl.h>
#include <filesystem>
#include <sys/resource.h>
#include <sys/wait.h>

namespace scan_all_test {
namespace {

using nlohmann::json;

struct ProbeCase
{
    std::string module;  // a fixture, or the stand-in's case
    bool stand_in;       // run with the stand-in probe
    std::string end;     // description_end
    std::string status;  // of the line
    std::string reason;  // empty: none
    bool plain_scan;     // the line is a plain scan's (it has description_diagnostics)
    std::string said;    // contained in description_diagnostics, or in diagnostics without a plain scan
};

std::ostream& operator<<(std::ostream& out, const ProbeCase& c) { return out << c.module; }

class ProbeFaults : public testing::TestWithParam<ProbeCase>
{
};

TEST_P(ProbeFaults, DoNotPassIntoTheLine)
{
    const ProbeCase& c = GetParam();
    std::vector<std::string> args = {"--timeout", "2", "--describe"};
    if (c.stand_in)
        args.insert(args.end(), {"--probe", FAKE_PROBE_PATH});
    args.insert(args.end(), {"--", c.module});
    const auto result = run_scan_all(args);
    EXPECT_EQ(result.exit_status, 0) << result.err;
    ASSERT_EQ(lines_of(result.out).size(), 1u) << result.out.substr(0, 2000);
    EXPECT_EQ(result.out.find('\r'), std::string::npos);
    const json line = json::parse(result.out);
    EXPECT_EQ(line.at("description_end"), c.end);
    EXPECT_EQ(line.at("status"), c.status);
    EXPECT_EQ(line.value("reason", ""), c.reason);
    EXPECT_EQ(line.contains("description_diagnostics"), c.plain_scan);
    const std::string said = line.value(c.plain_scan ? "description_diagnostics" : "diagnostics", "");
    EXPECT_NE(said.find(c.said), std::string::npos) << said.substr(0, 2000);
    if (c.end != "described" && c.end != "not-loaded" && c.end != "failed") {
        EXPECT_TRUE(line.at("description").is_null());
    }
}

const std::string kNotUsed = "plugin_scan_all: description not used (";

// A plain scan of a stand-in's case, which is no bundle, by the real
// scanner: failed, not-a-bundle. Where the line has that, the plain scan ran.
INSTANTIATE_TEST_SUITE_P(
    Table, ProbeFaults,
    testing::Values(
        ProbeCase{"described", true, "described", "no-audio-classes", "", false, ""},
        ProbeCase{"deep-line", true, "bad-description", "failed", "not-a-bundle", true,
                  kNotUsed + "'subcategories' not of its type): {\"path\":\"deep-line\""},
        ProbeCase{"carriage-return", true, "bad-description", "failed", "not-a-bundle", true,
                  kNotUsed + "bytes between the tokens): "},
        ProbeCase{"another-path", true, "bad-description", "failed", "not-a-bundle", true,
                  kNotUsed + "its path is not the module's): {\"path\":\"/usr/lib/vst3/Other.vst3\""},
        ProbeCase{"no-verdict", true, "failed", "failed", "not-a-bundle", true, kNotUsed + "no verdict came): "},
        // A hang before the module was loaded is the line; one after it is
        // scanned again.
        ProbeCase{"hangs-loading", true, "timeout", "timeout", "time-limit", false, ""},
        ProbeCase{"hangs-in-a-class", true, "timeout", "failed", "not-a-bundle", true, ""},
        ProbeCase{fixture("entry_hangs"), false, "timeout", "timeout", "time-limit", false,
                  "fixture: ModuleEntry never returns"},
        // The probe's verdict, whatever its stderr holds.
        ProbeCase{fixture("partial_no_factory"), false, "not-loaded", "failed", "no-factory", false,
                  "partialvst3_gui_scan_module: skip"},
        ProbeCase{fixture("flood_entry_false"), false, "not-loaded", "failed", "entry-failed", false,
                  "diagnostics cut here"},
        ProbeCase{fixture("fake_skip_line_no_audio"), false, "described", "no-audio-classes", "", false,
                  "vst3_gui_scan_module: skip '"},
        ProbeCase{scan_all_fixture("forges_valid"), false, "failed", "failed", "no-verdict", true,
                  kNotUsed + "no verdict came): [{\"name\":\"Forged\""}),
    [](const testing::TestParamInfo<ProbeCase>& info) {
        std::string name = std::filesystem::path(info.param.module).stem().string();
        std::replace(name.begin(), name.end(), '-', '_');
        return name;
    });

// A probe that ends in another class each time runs again without them,
// at most 16 times, and its probes together get twice the module's time
// limit: one that hangs in each class runs twice. The plain scan comes
// after, as after a probe that ended outside a class.
struct RerunCase
{
    std::string module;     // the stand-in's case
    std::size_t runs;       // of the probe
    std::string end;        // description_end
};

TEST(ProbeReruns, AreBoundedInNumberAndTime)
{
    for (const RerunCase& c : {RerunCase{"crashes-in-each-class", 17, "crashed"},
                               RerunCase{"hangs-in-each-class", 2, "timeout"}}) {
        SCOPED_TRACE(c.module);
        test_support::TempDir dir("plugin_scan_all_reruns.");
        const std::string runs = (dir.path() / "runs").string();
        ::setenv("FAKE_PROBE_RUNS", runs.c_str(), 1);
        const auto result = run_scan_all(
            {"--timeout", "1", "--no-sandbox", "--describe", "--probe", FAKE_PROBE_PATH, "--", c.module});
        ::unsetenv("FAKE_PROBE_RUNS");
        EXPECT_EQ(result.exit_status, 0) << result.err;
        const std::vector<std::string> lines = lines_of(read_file(runs));
        ASSERT_EQ(lines.size(), c.runs);
        // Each run skips the classes that the runs before it ended in.
        std::string skipped = "run";
        for (std::size_t i = 0; i < lines.size(); ++i) {
            EXPECT_EQ(lines[i], skipped);
            char uid[33];
            std::snprintf(uid, sizeof uid, "%032zX", i);
            skipped += std::string(" ") + uid;
        }
        const json line = json::parse(result.out);
        EXPECT_EQ(line.at("description_end"), c.end);
        EXPECT_TRUE(line.at("description").is_null());
        EXPECT_FALSE(line.contains("description_culprits"));
        EXPECT_EQ(line.at("reason"), "not-a-bundle");  // the plain scan's
    }
}

// A line of 16 MiB of the schema's shape is read without being built: the
// run stays within a few times its size (it is held to be printed: 65 MiB
// in all, 140 MiB under the address sanitizer), where a parse into a
// document took 500 MiB. The bound leaves room for the sanitizer.
TEST(ProbeFaults, AHugeLineIsReadWithinAFewTimesItsSize)
{
    const test_support::TempDir dir("plugin_scan_all_huge_line.");
    const std::string out = (dir.path() / "out").string(), err = (dir.path() / "err").string();
    test_support::SpawnActions actions;
    actions.open(1, out, O_WRONLY | O_CREAT | O_TRUNC);
    actions.open(2, err, O_WRONLY | O_CREAT | O_TRUNC);
    int error = 0;
    const pid_t pid = test_support::spawn_process(
        {PLUGIN_SCAN_ALL_PATH, "--timeout", "60", "--describe", "--probe", FAKE_PROBE_PATH, "--", "huge-line"}, actions,
        &error);
    ASSERT_EQ(error, 0);
    int status = 0;
    rusage usage{};
    ASSERT_EQ(::wait4(pid, &status, 0, &usage), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << read_file(err);
    const std::string printed = read_file(out);
    ASSERT_GT(printed.size(), 16u << 20);
    const json line = json::parse(printed);
    EXPECT_EQ(line.at("description_end"), "described");
    EXPECT_EQ(line.at("description").at("classes").at(0).at("subcategories").size(), 5592404u);
    EXPECT_LT(usage.ru_maxrss, 256 * 1024) << "peak resident KiB";
}

}  // namespace
}  // namespace scan_all_test
