// SPDX-License-Identifier: GPL-3.0-or-later
// plugin_check run as a child process: good modules pass, each fault is
// found by its own check and by no other, a crash ends the run where the
// stage records say and --skip-check runs past it, under the scan sandbox
// too; and over the real modules, what the SDK's validator finds.
#include "tests/support/process.h"
#include "tests/support/record_pipe.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// What plugin_check writes for a count made in process: null in a build
// that does not count (under AddressSanitizer).
json counted(int count)
{
    return PLUGIN_CHECK_COUNTS_IN_PROCESS ? json(count) : json(nullptr);
}

const std::string kFixtureUid = "D0D1D2D3D4D5D6D7D8D9DADBDCDDDEDF";
// Stricter than the SDK's validator, as plugin_check(1) says: every
// zam-plugins module answers getBusInfo for an index past its count.
const std::set<std::string> kStricter = {"bus-info"};

std::string fixture(const std::string& name)
{
    return std::string(CHECK_FIXTURES_DIR) + "/" + name + ".vst3";
}

test_support::ProcessResult run(const std::vector<std::string>& argv, int timeout_seconds = 120)
{
    test_support::ProcessOptions options;
    options.argv = argv;
    options.own_process_group = true;
    options.timeout_seconds = timeout_seconds;
    return test_support::run_process(options);
}

json checked(const std::vector<std::string>& arguments)
{
    std::vector<std::string> argv = {PLUGIN_CHECK_PATH};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    const test_support::ProcessResult result = run(argv);
    EXPECT_EQ(result.exit_status, 0) << result.err;
    EXPECT_EQ(result.out.find('\n'), result.out.size() - 1) << "not one line: " << result.out;
    return json::parse(result.out, nullptr, false);
}

// The failed checks of every class: "name: detail" by check name.
std::map<std::string, std::string> failures(const json& line)
{
    std::map<std::string, std::string> failed;
    for (const json& one : line.at("classes"))
        for (const json& check : one.at("checks"))
            if (check.at("result") == "fail")
                failed[check.at("name").get<std::string>()] = check.at("detail").get<std::string>();
    return failed;
}

std::string listed(const std::map<std::string, std::string>& failed)
{
    std::string text;
    for (const auto& [name, detail] : failed)
        text += name + ": " + detail + "\n";
    return text;
}

std::vector<std::string> check_names(const json& one)
{
    std::vector<std::string> names;
    for (const json& check : one.at("checks"))
        names.push_back(check.at("name"));
    return names;
}

const std::vector<std::string> kOrder = {
    "bus-info",        "arrangements",     "parameter-info",     "initialize-twice", "activate-cycles",
    "unsupported-setup", "process-formats", "block-sizes",       "silent-tail",      "no-output-changes",
    "second-thread",   "inputs-untouched", "instrument-notes",   "state-round-trip", "controller-state",
    "automation-offsets", "random-parameters", "bypass"};

// The SDK's samples and the good fixture: every check passes or does not
// apply, in the documented order, with the cost and the counts measured.
TEST(Check, GoodModulesPassEveryCheck)
{
    std::vector<std::string> paths = {fixture("check_good")};
    for (const char* sample : {"again", "adelay"}) {
        const std::string path = std::string(SDK_SAMPLE_MODULES_DIR) + "/" + sample + ".vst3";
        if (fs::exists(path))
            paths.push_back(path);
    }
    for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        const json line = checked({path});
        ASSERT_TRUE(line.is_object());
        EXPECT_EQ(line.at("path"), path);
        ASSERT_FALSE(line.at("classes").empty());
        EXPECT_EQ(listed(failures(line)), "");
        for (const json& one : line.at("classes")) {
            EXPECT_EQ(check_names(one), kOrder);
            EXPECT_EQ(one.at("cost").at("blocks"), 200);
            EXPECT_GT(one.at("cost").at("max_realtime_factor").get<double>(), 0.0);
            EXPECT_EQ(one.at("realtime").at("allocations"), counted(0));
            EXPECT_EQ(one.at("realtime").at("mutex_locks"), counted(0));
        }
    }
    const json good = checked({fixture("check_good")});
    const json& one = good.at("classes").at(0);
    EXPECT_EQ(one.at("uid"), kFixtureUid);
    EXPECT_EQ(one.at("name"), "Check Gain");
    EXPECT_EQ(one.at("vendor"), "Check Vendor");
    EXPECT_EQ(one.at("subcategories"), json::array({"Fx"}));
}

// Each fault fixture fails its check and no other.
TEST(Check, EachFaultIsFoundByItsCheckOnly)
{
    const std::map<std::string, std::string> cases = {
        {"check_nan_after_100", "block-sizes"},
        {"check_subnormal_tail", "silent-tail"},
        {"check_inputs_overwritten", "inputs-untouched"},
        {"check_state_differs", "state-round-trip"},
        {"check_automatable_read_only", "parameter-info"},
    };
    for (const auto& [name, check] : cases) {
        SCOPED_TRACE(name);
        const std::map<std::string, std::string> failed = failures(checked({fixture(name)}));
        ASSERT_EQ(failed.size(), 1u) << listed(failed);
        EXPECT_EQ(failed.begin()->first, check) << listed(failed);
    }
    const std::map<std::string, std::string> nan = failures(checked({fixture("check_nan_after_100")}));
    EXPECT_EQ(nan.at("block-sizes").rfind("a NaN in output bus 0 channel 0 at sample 0 of block 101 ", 0), 0u)
        << nan.at("block-sizes");
}

// Allocations and locks in process are reported, not judged: one of each
// per block (and an allocation's free).
TEST(Check, AllocationsAndLocksInProcessAreCounted)
{
    struct Case
    {
        const char* fixture;
        int allocations;
        int frees;
        int mutex_locks;
    };
    for (const Case& c : {Case{"check_allocates", 200, 200, 0}, Case{"check_locks", 0, 0, 200}}) {
        SCOPED_TRACE(c.fixture);
        const json line = checked({fixture(c.fixture)});
        EXPECT_EQ(listed(failures(line)), "");
        const json& realtime = line.at("classes").at(0).at("realtime");
        EXPECT_EQ(realtime.at("blocks"), 200);
        EXPECT_EQ(realtime.at("allocations"), counted(c.allocations));
        EXPECT_EQ(realtime.at("frees"), counted(c.frees));
        EXPECT_EQ(realtime.at("mutex_locks"), counted(c.mutex_locks));
    }
    // The measurement is skipped as a check is: neither object then.
    const json skipped = checked({"--skip-check", kFixtureUid + ":cost", fixture("check_allocates")});
    EXPECT_EQ(skipped.at("classes").at(0).at("cost"), nullptr);
    EXPECT_EQ(skipped.at("classes").at(0).at("realtime"), nullptr);
}

// A crash or a hang in a check ends the run: the stage records name the
// check, and a run that skips it reports every other check, where the fault
// is in that check alone.
TEST(Check, AnEndIsToldByItsStageAndSkippedOnRequest)
{
    struct Case
    {
        const char* fixture;
        std::string check;   // the last stage told
        std::string format;  // after it: the processing's rate and largest block, where it processes
        int signal;         // SIGKILL: killed by the test's time limit
        bool rerun;         // the other checks run past it
    };
    const std::vector<Case> cases = {
        {"check_crash_block_1", "block-sizes", " 48000 1", SIGSEGV, true},
        {"check_crash_192k", "process-formats", " 192000 512", SIGSEGV, true},
        {"check_crash_no_output_changes", "no-output-changes", " 48000 512", SIGSEGV, true},
        {"check_crash_second_thread", "second-thread", " 48000 512", SIGSEGV, true},
        // Every deactivation crashes it: the first is in activate-cycles,
        // before it processes.
        {"check_crash_deactivate", "activate-cycles", "", SIGSEGV, false},
        // The first rate of process-formats.
        {"check_hangs_in_process", "process-formats", " 1234.5678 512", SIGKILL, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fixture);
        test_support::RecordPipe pipe;
        const test_support::ProcessResult ended =
            run(pipe.with_descriptor(3, {PLUGIN_CHECK_PATH, "--verdict-fd", "3", fixture(c.fixture)}),
                c.signal == SIGKILL ? 3 : 120);
        EXPECT_EQ(ended.signal, c.signal);
        EXPECT_EQ(ended.out, "");
        const std::string records = pipe.take();
        const std::string last = "stage " + kFixtureUid + " " + c.check + c.format + "\n";
        ASSERT_GE(records.size(), last.size()) << records;
        EXPECT_EQ(records.substr(records.size() - last.size()), last) << records;
        EXPECT_EQ(records.rfind("stage loaded\nstage " + kFixtureUid + " create\n", 0), 0u) << records;
        if (!c.rerun)
            continue;

        // The uid in lowercase: a caller may write it so.
        std::string uid = kFixtureUid;
        std::transform(uid.begin(), uid.end(), uid.begin(), [](char d) { return static_cast<char>(std::tolower(d)); });
        test_support::RecordPipe again_pipe;
        const test_support::ProcessResult again = run(again_pipe.with_descriptor(
            3, {PLUGIN_CHECK_PATH, "--verdict-fd", "3", "--skip-check", uid + ":" + c.check, fixture(c.fixture)}));
        EXPECT_EQ(again.exit_status, 0) << again.err;
        const json line = json::parse(again.out, nullptr, false);
        EXPECT_EQ(listed(failures(line)), "");
        const json& checks = line.at("classes").at(0).at("checks");
        const auto skipped = std::find_if(checks.begin(), checks.end(),
                                          [&](const json& check) { return check.at("name") == c.check; });
        ASSERT_NE(skipped, checks.end());
        EXPECT_EQ(*skipped, json({{"name", c.check}, {"result", "skip"}, {"detail", "skipped"}}));
        const std::string records_again = again_pipe.take();
        EXPECT_EQ(records_again.find(" " + c.check + "\n"), std::string::npos) << records_again;
        EXPECT_EQ(records_again.find(" " + c.check + " "), std::string::npos) << records_again;
        const std::string end = "stage " + kFixtureUid + " done\nverdict checked\n";
        EXPECT_EQ(records_again.substr(records_again.size() - end.size()), end) << records_again;
    }
}

// The executable exports the functions it counts with, and nothing else.
TEST(Check, ExportsOnlyWhatItCounts)
{
    const test_support::ProcessResult listed_symbols = run({"/usr/bin/nm", "-D", "--defined-only", PLUGIN_CHECK_PATH});
    ASSERT_EQ(listed_symbols.exit_status, 0) << listed_symbols.err;
    std::set<std::string> exported;
    std::istringstream lines(listed_symbols.out);
    for (std::string line; std::getline(lines, line);)
        exported.insert(line.substr(line.rfind(' ') + 1));
    std::set<std::string> expected = {
        "malloc", "calloc", "realloc", "free", "pthread_mutex_lock", "_Znwm", "_Znam", "_ZnwmRKSt9nothrow_t",
        "_ZnamRKSt9nothrow_t", "_ZdlPv", "_ZdaPv", "_ZdlPvm", "_ZdaPvm", "_ZdlPvRKSt9nothrow_t",
        "_ZdaPvRKSt9nothrow_t"};
    // Under AddressSanitizer the functions are its interceptors, and the
    // program defines none of them.
    if (!PLUGIN_CHECK_COUNTS_IN_PROCESS) {
        expected.clear();
        for (auto symbol = exported.begin(); symbol != exported.end();)
            symbol = symbol->rfind("__asan_", 0) == 0 || *symbol == "pthread_mutex_lock" ? exported.erase(symbol)
                                                                                         : std::next(symbol);
    }
    EXPECT_EQ(exported, expected);
}

TEST(Check, CommandLine)
{
    struct Case
    {
        std::vector<std::string> arguments;
        int status;
        std::string err_start;  // of stderr; stdout empty when the status is not 0
    };
    const std::vector<Case> cases = {
        {{}, 2, "plugin_check: no module given\nusage: plugin_check "},
        {{"--skip-check", "D0D1:block-sizes", "x.vst3"}, 2, "plugin_check: --skip-check wants UID:CHECK"},
        {{"--skip-check", kFixtureUid + ":no-such", "x.vst3"}, 2, "plugin_check: --skip-check: no check is named"},
        {{"--skip-check"}, 2, "plugin_check: --skip-check wants a value"},
        {{"--bogus", "x.vst3"}, 2, "plugin_check: unknown option '--bogus'"},
        {{"a.vst3", "b.vst3"}, 2, "plugin_check: one module at a time"},
        {{"--verdict-fd", "1", "x.vst3"}, 2, "plugin_check: --verdict-fd wants an open descriptor above 2"},
        {{"--version"}, 0, ""},
        {{"--help"}, 0, ""},
    };
    for (const Case& c : cases) {
        std::vector<std::string> argv = {PLUGIN_CHECK_PATH};
        argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
        SCOPED_TRACE(testing::PrintToString(c.arguments));
        const test_support::ProcessResult result = run(argv);
        EXPECT_EQ(result.exit_status, c.status);
        EXPECT_EQ(result.err.rfind(c.err_start, 0), 0u) << result.err;
        if (c.status != 0) {
            EXPECT_EQ(result.out, "");
        }
    }
    const test_support::ProcessResult help = run({PLUGIN_CHECK_PATH, "--help"});
    for (const std::string& name : kOrder)
        EXPECT_NE(help.out.find(" " + name), std::string::npos) << name;
    EXPECT_EQ(run({PLUGIN_CHECK_PATH, "--version"}).out.rfind("plugin_check ", 0), 0u);
}

// A path that is no module: the loader's failure, no class, its verdict.
TEST(Check, AModuleThatCannotBeLoaded)
{
    test_support::RecordPipe pipe;
    const test_support::ProcessResult result =
        run(pipe.with_descriptor(3, {PLUGIN_CHECK_PATH, "--verdict-fd", "3", "/nonexistent/x.vst3"}));
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.out, "{\"path\":\"/nonexistent/x.vst3\",\"classes\":[]}\n");
    EXPECT_NE(result.err, "");
    EXPECT_EQ(pipe.take(), "verdict failed not-a-bundle\n");
}

// Under the scan sandbox the checks give what they give outside it.
TEST(Check, RunsInTheSandbox)
{
    const std::string bundle = fixture("check_good");
    const test_support::ProcessResult sandboxed =
        run({PLUGIN_SANDBOX_PATH, "--sandbox", bundle, "--", PLUGIN_CHECK_PATH, bundle});
    if (sandboxed.exit_status == 125)
        GTEST_SKIP() << "no sandbox here: " << sandboxed.err;
    ASSERT_EQ(sandboxed.exit_status, 0) << sandboxed.err;
    const json inside = json::parse(sandboxed.out, nullptr, false);
    const json outside = checked({bundle});
    ASSERT_TRUE(inside.is_object()) << sandboxed.out;
    EXPECT_EQ(check_names(inside.at("classes").at(0)), kOrder);
    EXPECT_EQ(inside.at("classes").at(0).at("checks"), outside.at("classes").at(0).at("checks"));
}

// The failed checks by class name: "class: check" each.
std::set<std::string> class_failures(const json& line)
{
    std::set<std::string> failed;
    for (const json& one : line.at("classes"))
        for (const json& check : one.at("checks"))
            if (check.at("result") == "fail")
                failed.insert(one.at("name").get<std::string>() + ": " + check.at("name").get<std::string>());
    return failed;
}

// Over the real modules and the SDK's samples, plugin_check against the
// SDK's validator: what crashes the validator ends plugin_check in the same
// test's check, what the validator fails plugin_check fails, and where the
// validator passes plugin_check fails nothing but what docs/plugin_check.md
// lists as found beyond the validator (which does not look at outputs).
TEST(Check, RealModulesAgainstTheValidator)
{
    const fs::path validator = fs::path(SDK_SAMPLE_MODULES_DIR).parent_path() / "build/bin/Release/validator";
    if (!fs::exists(validator))
        GTEST_SKIP() << "no validator: build the SDK samples";
    // What the validator finds here, by module (shared/notes).
    const std::map<std::string, std::set<std::string>> found = {
        {"ZamGrains", {"crash"}},
        {"ZaMultiComp", {"ZaMultiComp: parameter-info"}},
        {"ZaMultiCompX2", {"ZaMultiCompX2: parameter-info"}},
    };
    // What plugin_check finds beyond it.
    const std::map<std::string, std::set<std::string>> beyond = {
        {"mda-vst3", {"mda RePsycho!: automation-offsets", "mda RezFilter: automation-offsets",
                      "mda Thru-Zero Flanger: silent-tail"}},
    };
    std::vector<fs::path> bundles;
    for (const fs::path& folder : {fs::path("/usr/lib/vst3"), fs::path(SDK_SAMPLE_MODULES_DIR)}) {
        if (!fs::exists(folder))
            continue;
        for (const fs::directory_entry& entry : fs::directory_iterator(folder))
            if (entry.path().extension() == ".vst3")
                bundles.push_back(entry.path());
    }
    if (bundles.empty())
        GTEST_SKIP() << "no real modules";
    // The sanitizer's interceptors stop module code at faults of its own that
    // the validator, an uninstrumented program, passes over (ZamGrains ends in
    // initialize-twice there): the comparison holds for the program as shipped.
    if (!PLUGIN_CHECK_COUNTS_IN_PROCESS)
        GTEST_SKIP() << "under AddressSanitizer";
    for (const fs::path& bundle : bundles) {
        const std::string name = bundle.stem();
        SCOPED_TRACE(name);
        const test_support::ProcessResult judged = run({validator.string(), bundle.string()});
        test_support::RecordPipe pipe;
        const test_support::ProcessResult result =
            run(pipe.with_descriptor(3, {PLUGIN_CHECK_PATH, "--verdict-fd", "3", bundle.string()}));
        const auto expected = found.find(name);
        if (judged.signal != 0) {
            ASSERT_NE(expected, found.end()) << "the validator crashed on a module not known to crash it";
            EXPECT_EQ(result.signal, judged.signal);
            const std::string records = pipe.take();
            // ZamGrains, at the rate where the validator crashes too.
            const std::string last = " process-formats 1234567.8 512\n";
            ASSERT_GE(records.size(), last.size()) << records;
            EXPECT_EQ(records.substr(records.size() - last.size()), last) << records;
            continue;
        }
        ASSERT_EQ(result.exit_status, 0) << result.err;
        std::set<std::string> failed;
        for (const std::string& failure : class_failures(json::parse(result.out, nullptr, false)))
            if (!kStricter.count(failure.substr(failure.rfind(": ") + 2)))
                failed.insert(failure);
        std::set<std::string> known;
        if (expected != found.end())
            known = expected->second;
        if (const auto more = beyond.find(name); more != beyond.end())
            known.insert(more->second.begin(), more->second.end());
        EXPECT_EQ(judged.exit_status == 0, expected == found.end()) << judged.out;
        EXPECT_EQ(failed, known);
    }
}

}  // namespace
