// SPDX-License-Identifier: GPL-3.0-or-later
// Each module gets its status, and its line in list order, whatever order
// the scans end in.
#include "tests/scan_all/scan_all_run.h"
#include "tests/support/with_path.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace scan_all_test {
namespace {

using test_support::with_path;

using nlohmann::json;

// Runs plugin_scan_all as a whole program and compares its JSON lines, exit status and summary on
// stderr with tables of expectations. The first half scans module bundles: mixed_run pairs paths
// with expected rows by index, and the Statuses tests compare output line i with row i for several
// job counts. The second half swaps in a fake scanner through --scanner, where the module path
// names the behaviour to play, so odd output, crashes and floods can be provoked at will. Both
// halves depend on the output keeping the order of the paths.
struct ModuleCase
{
    std::string module;       // fixture name
    std::string status;
    json exit;                // number or null
    json signal;              // name or null
    std::string diagnostics;  // expected to be contained in "diagnostics"
    std::string reason;       // the "reason" member; empty: none
};

// Fixture modules, from good to hanging.
const std::vector<ModuleCase> kFixtureCases = {
    {"basic", "ok", 0, nullptr, "", ""},
    {"two_audio", "ok", 0, nullptr, "", ""},
    {"empty_factory", "no-audio-classes", 0, nullptr, "", ""},
    {"controller_only", "no-audio-classes", 0, nullptr, "", ""},
    // What a module prints is its own chatter, not a failure.
    {"chatty_no_audio", "no-audio-classes", 0, nullptr, "chatty: loaded, said through write\n", ""},
    {"entry_false", "failed", 0, nullptr, "Calling 'ModuleEntry' failed", "entry-failed"},
    {"text_so", "failed", 0, nullptr, "dlopen failed", "load-failed"},
    {"missing_module_entry", "failed", 0, nullptr, "does not export the required 'ModuleEntry'", "no-entry-point"},
    {"factory_null", "failed", 0, nullptr, "Calling 'GetPluginFactory' returned nullptr", "no-factory"},
    {"no_contents", "failed", nullptr, nullptr, "plugin_scan_all: not scanned: no binary", "no-binary"},
    {"entry_exits", "failed", 4, nullptr, "ended the process by calling exit", "exit-called"},
    {"entry_throws_std", "failed", 0, nullptr, "exception for '@PATH@': fixture: ModuleEntry failed\n", "exception"},
    {"entry_throws_int", "failed", 0, nullptr, "unknown exception for '@PATH@'\n", "exception"},
    {"entry_segfault", "crashed", nullptr, "SIGSEGV", "", "signal"},
    {"exit_throws", "crashed", nullptr, "SIGABRT", "fixture: ModuleExit failed", "signal"},
    {"entry_hangs", "timeout", nullptr, "SIGKILL", "fixture: ModuleEntry never returns\n", "time-limit"},
};

// The fixtures, with the hanging one first and twice more in between, then
// the real modules: the hangs hold back the lines of everything after them.
struct ModuleRun
{
    // Same length as expected, with equal indexes belonging together; add and the loop over the
    // real modules push to both.
    std::vector<std::string> paths;
    std::vector<ModuleCase> expected;
};

ModuleRun mixed_run()
{
    ModuleRun run;
    const auto add = [&run](const ModuleCase& c) {
        run.paths.push_back(fixture(c.module));
        run.expected.push_back(c);
    };
    // back() must be the hanging row, so that row has to stay last in the table. With its 16 rows
    // the fixtures fill indexes 0 to 17, and the hangs sit at 0, 16 and 17.
    add(kFixtureCases.back());
    for (const ModuleCase& c : kFixtureCases)
        add(c);
    add(kFixtureCases.back());
    for (const std::string& path : real_modules()) {
        run.paths.push_back(path);
        run.expected.push_back({"", "ok", 0, nullptr, "", ""});
    }
    return run;
}

std::vector<std::string> with_options(std::vector<std::string> options, const std::vector<std::string>& paths)
{
    options.insert(options.end(), paths.begin(), paths.end());
    return options;
}

class Statuses : public testing::TestWithParam<std::string>
{
};

TEST_P(Statuses, EveryModuleGetsItsLineInListOrder)
{
    const ModuleRun run = mixed_run();
    const auto result = run_scan_all(with_options({"--timeout", "1", "--jobs", GetParam()}, run.paths));
    EXPECT_EQ(result.exit_status, 0) << result.err;
    const std::vector<std::string> lines = lines_of(result.out);
    ASSERT_EQ(lines.size(), run.paths.size()) << result.out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string& path = run.paths[i];
        const ModuleCase& expected = run.expected[i];
        SCOPED_TRACE(path);
        const json line = json::parse(lines[i]);
        EXPECT_EQ(lines[i].rfind("{\"path\":", 0), 0u);
        EXPECT_EQ(line.size(), expected.reason.empty() ? 9u : 10u);
        // None of these modules makes a call that the sandbox refuses.
        EXPECT_EQ(line.at("sandbox_refused"), json::array()) << lines[i];
        EXPECT_EQ(line.value("reason", ""), expected.reason);
        // Without --cache every line says so, as its last member.
        EXPECT_EQ(lines[i].substr(lines[i].size() - 16), ",\"cached\":false}");
        EXPECT_EQ(line["path"], path);
        EXPECT_EQ(line["status"], expected.status);
        EXPECT_EQ(line["exit"], expected.exit);
        EXPECT_EQ(line["signal"], expected.signal);
        EXPECT_NE(line["diagnostics"].get<std::string>().find(with_path(expected.diagnostics, path)), std::string::npos)
            << line["diagnostics"];
        if (expected.status == "ok") {
            // The scanner's report, byte for byte, between these two members.
            const std::string report = scanner_report(path);
            ASSERT_FALSE(report.empty());
            EXPECT_NE(lines[i].find(",\"plugins\":" + report + ",\"exit\":0,"), std::string::npos) << lines[i];
        } else {
            EXPECT_NE(lines[i].find(",\"plugins\":[],\"exit\":"), std::string::npos) << lines[i];
        }
    }
    // Every scan ran in the sandbox; a path not handed to the scanner has
    // no scan.
    const std::size_t sandboxed = static_cast<std::size_t>(std::count_if(
        lines.begin(), lines.end(), [](const std::string& line) { return json::parse(line).at("sandbox") == true; }));
    for (const std::string& line : lines) {
        const json parsed = json::parse(line);
        EXPECT_EQ(parsed.at("sandbox"), parsed.at("exit") != nullptr || parsed.at("signal") != nullptr) << line;
    }
    const auto count = [&run](const std::string& status) {
        return std::count_if(run.expected.begin(), run.expected.end(),
                             [&status](const ModuleCase& c) { return c.status == status; });
    };
    EXPECT_EQ(without_named_problems(result.err), "plugin_scan_all: scanned " + std::to_string(run.paths.size()) + " of "
                              + std::to_string(run.paths.size()) + " modules: " + std::to_string(count("ok"))
                              + " ok, " + std::to_string(count("no-audio-classes")) + " no-audio-classes, "
                              + std::to_string(count("failed")) + " failed, " + std::to_string(count("crashed"))
                              + " crashed, " + std::to_string(count("timeout")) + " timeout; "
                              + std::to_string(sandboxed) + " sandboxed\n");
}

INSTANTIATE_TEST_SUITE_P(Jobs, Statuses, testing::Values("1", "3", "8"));

TEST(Statuses, OneJobAndEightJobsGiveTheSameBytes)
{
    const ModuleRun run = mixed_run();
    const auto one = run_scan_all(with_options({"--timeout", "1", "--jobs", "1"}, run.paths));
    const auto eight = run_scan_all(with_options({"--timeout", "1", "--jobs", "8"}, run.paths));
    EXPECT_EQ(one.exit_status, 0);
    EXPECT_EQ(eight.exit_status, 0);
    // Guards against two runs that agree merely because both printed too little.
    EXPECT_EQ(lines_of(one.out).size(), run.paths.size());
    EXPECT_EQ(one.out, eight.out);
    EXPECT_EQ(one.err, eight.err);
}

TEST(Statuses, WithoutPathsTheInstalledModulesAreScannedInListingOrder)
{
    const std::vector<std::string> listed = lines_of(test_support::run_scanner({"--list"}).out);
    const auto result = run_scan_all({});
    EXPECT_EQ(result.exit_status, 0) << result.err;
    const std::vector<std::string> lines = lines_of(result.out);
    // With nothing installed both sizes must be 0, and the test still holds.
    ASSERT_EQ(lines.size(), listed.size());
    for (std::size_t i = 0; i < lines.size(); ++i)
        EXPECT_EQ(json::parse(lines[i])["path"], listed[i]);
}

// Child output that the real scanner does not write, from a stand-in.
struct StandInCase
{
    std::string behaviour;
    std::string line;  // the whole output line
};

std::ostream& operator<<(std::ostream& out, const StandInCase& c) { return out << c.behaviour; }

class StandInScanner : public testing::TestWithParam<StandInCase>
{
};

TEST_P(StandInScanner, OutputIsJudged)
{
    const StandInCase& c = GetParam();
    const auto result = run_scan_all({"--scanner", FAKE_SCANNER_PATH, "--", c.behaviour});
    EXPECT_EQ(result.exit_status, 0) << result.err;
    // The listing option is not handed to the scanner: no scan, no sandbox.
    const std::string sandbox = c.behaviour == "--list" ? "false" : "true";
    EXPECT_EQ(result.out, "{\"path\":\"" + c.behaviour + "\"," + c.line + ",\"sandbox\":" + sandbox + ",\"sandbox_refused\":[],\"cached\":false}\n");
}

// Exit status 0 alone is not enough: shared by rows whose child ended normally but left no single,
// complete JSON line.
const std::string kNothingUsable = R"("status":"failed","plugins":[],"exit":0,"signal":null,"diagnostics":"",)"
                                  R"("reason":"bad-report")";

// A report that is not used: its first bytes after the diagnostics, escaped.
std::string not_used(const std::string& problem, const std::string& shown)
{
    return R"("status":"failed","plugins":[],"exit":0,"signal":null,"diagnostics":"plugin_scan_all: report not used ()"
           + problem + "): " + shown + R"(\n","reason":"bad-report")";
}

INSTANTIATE_TEST_SUITE_P(
    Table, StandInScanner,
    testing::Values(
        // Only the scanner's own form of a report is used.
        StandInCase{"spaced-report", not_used("class 1: not an object", R"([ 1 , {\"a\":\"\\\\u00e9\"} ]\\x0A)")},
        StandInCase{"report-and-note",
                    R"("status":"ok","plugins":[{"name":"x","vendor":"V","uid":"000102030405060708090A0B0C0D0E0F",)"
                    R"("path":"report-and-note","subcategories":""}],"exit":0,"signal":null,"diagnostics":"a note\n")"},
        StandInCase{"no-newline", not_used("not one line", "[]")},
        StandInCase{"two-lines", not_used("not one line", R"([]\\x0A[]\\x0A)")},
        StandInCase{"not-json", not_used("not JSON", R"(hello\\x0A)")},
        StandInCase{"trailing-garbage", not_used("bytes between the tokens or after the array", R"([] x\\x0A)")},
        StandInCase{"nothing", kNothingUsable},
        StandInCase{"chatter-only",
                    R"("status":"failed","plugins":[],"exit":0,"signal":null,"diagnostics":"a note\n",)"
                    R"("reason":"bad-report")"},
        // Never handed to the scanner, which would list the installed modules.
        StandInCase{"--list", R"("status":"failed","plugins":[],"exit":null,"signal":null,)"
                              R"("diagnostics":"plugin_scan_all: not scanned: the scanner reads '--list' as its )"
                              R"(listing option\n","reason":"listing-option")"},
        StandInCase{"exit-3",
                    R"("status":"failed","plugins":[],"exit":3,"signal":null,"diagnostics":"","reason":"scanner-error")"},
        StandInCase{"abort",
                    R"("status":"crashed","plugins":[],"exit":null,"signal":"SIGABRT","diagnostics":"","reason":"signal")"},
        StandInCase{"not-utf8-stderr",
                    "\"status\":\"no-audio-classes\",\"plugins\":[],\"exit\":0,\"signal\":null,"
                    "\"diagnostics\":\"bad \xEF\xBF\xBD byte\\n\""},
        StandInCase{"lingering-child",
                    R"("status":"no-audio-classes","plugins":[],"exit":0,"signal":null,"diagnostics":"")"}));

// A scanner that tells no verdict is asked once, and said to be one.
TEST(StandInScanner, IsJudgedFromItsOutputWithAWarning)
{
    const auto result = run_scan_all({"--scanner", FAKE_SCANNER_PATH, "--", "report-and-note", "nothing"});
    EXPECT_EQ(result.exit_status, 0) << result.err;
    EXPECT_EQ(lines_of(result.out).size(), 2u) << result.out;
    EXPECT_EQ(result.err, std::string("plugin_scan_all: the scanner '") + FAKE_SCANNER_PATH
                              + "' tells no verdict (it does not answer --verdict-protocol): its modules are judged "
                                "from its report and standard error, which module code can write as well\n"
                                "plugin_scan_all: scanned 2 of 2 modules: 1 ok, 0 no-audio-classes, 1 failed, "
                                "0 crashed, 0 timeout; 2 sandboxed\n"
                                "plugin_scan_all: problem: 'nothing' (failed, bad-report)\n");
}

TEST(StandInScanner, EndlessOutputIsStoppedAtTheLimit)
{
    const auto result = run_scan_all({"--timeout", "1", "--scanner", FAKE_SCANNER_PATH, "--", "flood", "report-and-note"});
    const std::vector<std::string> lines = lines_of(result.out);
    ASSERT_EQ(lines.size(), 2u) << result.out.substr(0, 500);
    EXPECT_EQ(lines[0], R"({"path":"flood","status":"timeout","plugins":[],"exit":null,"signal":"SIGKILL","diagnostics":"","reason":"time-limit","sandbox":true,"sandbox_refused":[],"cached":false})");
    EXPECT_EQ(json::parse(lines[1])["status"], "ok");
}

// Diagnostics past their limit are cut with a line that says so.
TEST(StandInScanner, CutDiagnosticsAreMarked)
{
    const auto result = run_scan_all({"--scanner", FAKE_SCANNER_PATH, "--", "control-flood"});
    ASSERT_EQ(lines_of(result.out).size(), 1u);
    const json line = json::parse(result.out);
    EXPECT_EQ(line["status"], "no-audio-classes");
    const std::string diagnostics = line["diagnostics"];
    const std::string marker = "\nplugin_scan_all: diagnostics cut here, after 1048576 bytes; 100 more not kept\n";
    // Fatal, as substr throws past the end. The limit is 1 << 20 = 1048576 bytes, counted before
    // JSON escaping, and the marker comes on top of it.
    ASSERT_EQ(diagnostics.size(), (1u << 20) + marker.size());
    EXPECT_EQ(diagnostics.substr(1u << 20), marker);
    // The kept bytes are all 0x01, so the first other byte is the newline that opens the marker,
    // at index 1048576.
    EXPECT_EQ(diagnostics.find_first_not_of('\x01'), 1u << 20);
}

TEST(StandInScanner, StderrLargerThanAPipeIsKeptWhole)
{
    const auto result = run_scan_all({"--scanner", FAKE_SCANNER_PATH, "--", "chatty"});
    ASSERT_EQ(lines_of(result.out).size(), 1u);
    const json line = json::parse(result.out);
    EXPECT_EQ(line["status"], "ok");
    const std::string diagnostics = line["diagnostics"];
    // 2000 lines of up to 39 bytes exceed the 65536 bytes a Linux pipe holds by default; the child
    // would block on stderr if it were read only after its end.
    EXPECT_EQ(std::count(diagnostics.begin(), diagnostics.end(), '\n'), 2000);
    // The last line is 39 bytes with its newline, so it must sit at the very end, with no marker
    // after it.
    EXPECT_EQ(diagnostics.rfind("line 1999 of noise that fills the pipe\n"), diagnostics.size() - 39);
}

}  // namespace
}  // namespace scan_all_test
