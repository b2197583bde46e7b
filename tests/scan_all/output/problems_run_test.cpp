// SPDX-License-Identifier: GPL-3.0-or-later
// --problems: only the modules that crashed, timed out or failed, in each
// form of output; the summary still counts every module and names the
// problems.
#include "tests/scan_all/scan_all_run.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace scan_all_test {
namespace {

// Runs plugin_scan_all on fixture modules and compares its whole output. The first test reduces
// each form of output to the paths it printed, and expects the same stderr for every form. The
// second runs one fixture at a time, once as a table and once as JSON, to tie the wording shown to
// people to the reason word meant for programs.
struct ProblemsCase
{
    const char* name;
    std::vector<std::string> options;
    bool table;
};

TEST(Problems, OnlyTheProblemModulesArePrinted)
{
    const std::string missing = std::string(SCAN_ALL_TEST_WORK_DIR) + "/nothing-here.vst3";
    const std::vector<std::string> modules = {fixture("basic"), fixture("truncated_so"), fixture("empty_factory"),
                                              fixture("entry_segfault"), missing};
    const ProblemsCase cases[] = {
        {"jsonl", {}, false},
        {"stream", {"--stream"}, false},
        {"table", {"--format", "table"}, true},
    };
    for (const ProblemsCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = c.options;
        args.push_back("--problems");
        args.insert(args.end(), modules.begin(), modules.end());
        const auto result = run_scan_all(args);
        // Modules that crash or fail do not make the run itself fail.
        ASSERT_EQ(result.exit_status, 0) << result.err;
        std::vector<std::string> printed;
        for (const std::string& line : lines_of(result.out)) {
            if (c.table) {
                // With 0 as its position, rfind matches only at the start of the line, which drops
                // the header row. The path is then the text up to the first space, so the paths
                // used here must have none.
                if (line.rfind("MODULE ", 0) != 0)
                    printed.push_back(line.substr(0, line.find(' ')));
            } else {
                printed.push_back(nlohmann::json::parse(line).at("path").get<std::string>());
            }
        }
        // The table's order is by group; the lines' by list (or arrival).
        std::vector<std::string> expected = {fixture("truncated_so"), fixture("entry_segfault"), missing};
        if (c.table) {
            // The crash comes before the failures, though it is fourth in the list; the two
            // failures keep their list order.
            expected = {fixture("entry_segfault"), fixture("truncated_so"), missing};
        } else {
            // Streamed lines arrive in no fixed order, so both sides are sorted and only the set
            // of paths is compared for the two JSON forms.
            std::sort(printed.begin(), printed.end());
            std::sort(expected.begin(), expected.end());
        }
        EXPECT_EQ(printed, expected) << result.out;
        // The counts cover all five modules, 1 + 1 + 2 + 1, while only the crashed one and the two
        // failed ones are named.
        EXPECT_EQ(result.err,
                  "plugin_scan_all: scanned 5 of 5 modules: 1 ok, 1 no-audio-classes, 2 failed, 1 crashed, 0 timeout; "
                  "4 sandboxed\n"
                  "plugin_scan_all: problem: '" + fixture("entry_segfault") + "' (crashed, SIGSEGV)\n"
                  "plugin_scan_all: problem: '" + fixture("truncated_so") + "' (failed, file too short)\n"
                  "plugin_scan_all: problem: '" + missing + "' (failed, nothing at this path: No such file or "
                  "directory)\n");
    }
    // A question to the cache prints what it holds.
    const auto refused = run_scan_all({"-c", "--list-cached", "--problems"});
    // Options that exclude each other end with status 2, unlike the runs above, which end with 0
    // despite their problem modules.
    EXPECT_EQ(refused.exit_status, 2);
    EXPECT_EQ(refused.err, "plugin_scan_all: '--list-cached' and '--problems' exclude each other (see --help)\n");
}

// The table's last column says what went wrong in the library's and the
// loader's words; the JSON line keeps its reason word.
TEST(Problems, TheTableSaysWhatWentWrong)
{
    // `shown` must end the table row and `reason` is the JSON value. Several texts can share one
    // reason: "file too short" and the missing shared object are both load-failed.
    struct Case
    {
        const char* fixture;
        std::string status, shown, reason;
    } cases[] = {
        {"entry_segfault", "crashed", "SIGSEGV", "signal"},
        {"truncated_so", "failed", "file too short", "load-failed"},
        {"wrong_so_name", "failed", "cannot open shared object file: No such file or directory", "load-failed"},
        {"missing_get_plugin_factory", "failed",
         "The shared library does not export the required 'GetPluginFactory' function", "no-entry-point"},
        {"entry_false", "failed", "Calling 'ModuleEntry' failed", "entry-failed"},
        {"regular_file", "failed", "is not a module directory.", "not-a-bundle"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fixture);
        const auto table = run_scan_all({"--format", "table", fixture(c.fixture)});
        const std::vector<std::string> rows = lines_of(table.out);
        // The header and the row of the one module.
        ASSERT_EQ(rows.size(), 2u) << table.out;
        EXPECT_EQ(rows[1].rfind(fixture(c.fixture) + " ", 0), 0u) << rows[1];
        EXPECT_NE(rows[1].find(" " + c.status + " "), std::string::npos) << rows[1];
        // Compares the end of the row, with the two spaces before the last column, so a longer
        // text that merely ends in the same words does not match: for SIGSEGV the last 9
        // characters. The min keeps the start from wrapping below zero when the row is shorter
        // than that.
        EXPECT_EQ(rows[1].substr(rows[1].size() - std::min(rows[1].size(), c.shown.size() + 2)), "  " + c.shown)
            << rows[1];
        const auto lines = run_scan_all({fixture(c.fixture)});
        EXPECT_EQ(nlohmann::json::parse(lines.out).at("reason"), c.reason) << lines.out;
    }
}

}  // namespace
}  // namespace scan_all_test
