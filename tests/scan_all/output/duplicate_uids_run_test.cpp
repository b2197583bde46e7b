// SPDX-License-Identifier: GPL-3.0-or-later
// Copies of one module in folders of one run: each uid that they share is an
// event when its second module is known, a line on stderr at the end and a
// mark on their rows of the table; the lines themselves are as ever.
#include "tests/scan_all/scan_all_run.h"
#include "tests/support/recorded_output.h"
#include "tests/support/temp_dir.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sstream>

namespace scan_all_test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// A folder that a scan in the sandbox can pass.
void make_passable(const fs::path& folder)
{
    fs::create_directories(folder);
    fs::permissions(folder, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec
                                | fs::perms::others_read | fs::perms::others_exec);
}

std::string read_all(const fs::path& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// The lines of stderr that tell a duplicated uid.
std::vector<std::string> duplicate_lines(const std::string& err)
{
    std::vector<std::string> lines;
    for (const std::string& line : lines_of(err)) {
        if (line.rfind("plugin_scan_all: class ", 0) == 0)
            lines.push_back(line);
    }
    return lines;
}

struct DuplicateCase
{
    std::string what;
    // Copies of the basic fixture: "a" is <folder a>/basic.vst3; "two_audio"
    // is that fixture itself; "link" is a link to copy a.
    std::vector<std::string> modules;
    bool cache_first = false;  // copy a is kept in a cache before the runs, which use it
    // The modules (indices) that offer the uid of basic, in list order:
    // the first two are those of its one duplicate_uid event; all are
    // named on stderr and marked in the table. Empty: no duplicate.
    std::vector<std::size_t> offering;
};

TEST(DuplicateUids, AreToldOnTheEventsStderrAndTheTable)
{
    const test_support::TempDir temp;
    make_passable(temp.path());
    for (const std::string folder : {"a", "b", "c"}) {
        make_passable(temp.path() / folder);
        fs::copy(fixture("basic"), temp.path() / folder / "basic.vst3", fs::copy_options::recursive);
    }
    make_passable(temp.path() / "l");
    fs::create_directory_symlink(temp.path() / "a" / "basic.vst3", temp.path() / "l" / "basic.vst3");
    const auto path_of = [&](const std::string& name) {
        if (name == "two_audio")
            return fixture(name);
        return (temp.path() / (name == "link" ? "l" : name) / "basic.vst3").string();
    };
    const auto lone = run_scan_all({path_of("a")});
    ASSERT_EQ(lone.exit_status, 0) << lone.err;
    const std::string uid = json::parse(lone.out)["plugins"][0]["uid"];

    int number = 0;
    for (const DuplicateCase& c : std::vector<DuplicateCase>{
             {"two copies in two folders", {"a", "b", "two_audio"}, false, {0, 1}},
             {"three copies: one event, when the second is known", {"a", "two_audio", "b", "c"}, false, {0, 2, 3}},
             {"a line from the cache counts as a fresh one", {"a", "b"}, true, {0, 1}},
             {"no duplicates", {"a", "two_audio"}, false, {}},
             {"one bundle named twice and through a link", {"a", "a", "link"}, false, {}},
         }) {
        SCOPED_TRACE(c.what);
        const fs::path work = temp.path() / ("case" + std::to_string(++number));
        fs::create_directories(work);
        std::vector<std::string> paths;
        for (const std::string& name : c.modules)
            paths.push_back(path_of(name));
        std::vector<std::string> args = {"-j1", "--progress-fd", "3"};
        if (c.cache_first) {
            args.insert(args.end(), {"--cache", (work / "cache").string()});
            const auto kept = run_scan_all({"--cache", (work / "cache").string(), paths[0]});
            ASSERT_EQ(kept.exit_status, 0) << kept.err;
        }
        args.insert(args.end(), paths.begin(), paths.end());

        const auto result = run_with_fd3("3>" + (work / "events").string(), args);
        ASSERT_EQ(result.exit_status, 0) << result.err;
        const std::string events_text = read_all(work / "events");
        test_support::record_lines("progress_event", events_text);
        // The event comes right after the end of the second module.
        std::vector<json> told;
        std::string last_ended;
        for (const std::string& line : lines_of(events_text)) {
            const json event = json::parse(line);
            if (event["event"] == "ended")
                last_ended = event["path"];
            if (event["event"] != "duplicate_uid")
                continue;
            told.push_back(event);
            EXPECT_EQ(last_ended, paths.at(c.offering.at(1))) << events_text;
        }
        std::vector<json> expected;
        if (!c.offering.empty())
            expected.push_back(
                {{"event", "duplicate_uid"}, {"uid", uid}, {"paths", {paths[c.offering[0]], paths[c.offering[1]]}}});
        EXPECT_EQ(told, expected) << events_text;

        // One line at the end, with every module, before the summary.
        std::vector<std::string> lines;
        if (!c.offering.empty()) {
            std::string line = "plugin_scan_all: class " + uid + " is offered by "
                               + std::to_string(c.offering.size()) + " modules: ";
            for (std::size_t i = 0; i < c.offering.size(); ++i)
                line += (i > 0 ? ", '" : "'") + paths[c.offering[i]] + "'";
            lines.push_back(line);
        }
        EXPECT_EQ(duplicate_lines(result.err), lines) << result.err;
        EXPECT_EQ(lines_of(result.err).back().rfind("plugin_scan_all: scanned ", 0), 0u) << result.err;

        // Without a cache, each line is the line of a run of its module alone.
        if (!c.cache_first) {
            const std::vector<std::string> out = lines_of(result.out);
            ASSERT_EQ(out.size(), paths.size()) << result.out;
            for (std::size_t i = 0; i < paths.size(); ++i)
                EXPECT_EQ(out[i] + "\n", run_scan_all({paths[i]}).out) << paths[i];
        }

        // The table marks the rows of every module that offers it.
        args.insert(args.begin(), {"--format", "table"});
        const auto table = run_with_fd3("3>/dev/null", args);
        ASSERT_EQ(table.exit_status, 0) << table.err;
        EXPECT_EQ(duplicate_lines(table.err), lines);
        const std::vector<std::string> rows = lines_of(table.out);
        for (std::size_t i = 0; i < paths.size(); ++i) {
            const bool marked = std::count(c.offering.begin(), c.offering.end(), i) != 0;
            const std::string start = paths[i] + (marked ? " * " : "  ");
            EXPECT_TRUE(std::any_of(rows.begin(), rows.end(),
                                    [&](const std::string& row) { return row.rfind(start, 0) == 0; }))
                << "'" << start << "' in:\n" << table.out;
        }
        const std::string legend =
            "* a class uid of this module is offered by another module too (standard error names them)";
        EXPECT_EQ(std::count(rows.begin(), rows.end(), legend), c.offering.empty() ? 0 : 1) << table.out;
    }
}

}  // namespace
}  // namespace scan_all_test
