// SPDX-License-Identifier: GPL-3.0-or-later
// The client's runs of plugin_scan_all over fixture modules: every result
// and event handed over as the program printed it, a stop from another
// thread that leaves nothing running, and the run's own failures, some of
// them from a stand-in program (fake_scan_all.sh).
#include "tests/scan_all/scan_all_run.h"
#include "tests/support/recorded_output.h"
#include "tests/support/temp_dir.h"

#include <vst3_gui_client/vst3_gui_client.hpp>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <thread>
#include <sys/wait.h>
#include <vector>

namespace {

using nlohmann::json;
using scan_all_test::fixture;
using scan_all_test::read_file;
using scan_all_test::scan_all_fixture;

// What one run handed over, each result and event kept as a copy.
struct Handed
{
    int32_t end = -1;
    std::string error;
    std::vector<vst3_gui_client::Result> results;
    std::vector<vst3_gui_client::Progress> events;
    std::vector<std::string> messages;

    // The result of `path`, or an empty one.
    vst3_gui_client::ResultView result_of(const std::string& path) const
    {
        for (const auto& result : results) {
            if (result.view().path() == path)
                return result.view();
        }
        return vst3_gui_client::ResultView();
    }

    std::vector<std::string> event_names() const
    {
        std::vector<std::string> names;
        for (const auto& event : events)
            names.emplace_back(event.view().event());
        return names;
    }
};

// The lines of a run of the real program also go to the schema's check.
void record(const Handed& handed)
{
    for (const auto& result : handed.results)
        test_support::record_lines("scan_all_line", std::string(result.view().line()) + "\n");
    for (const auto& event : handed.events)
        test_support::record_lines("progress_event", std::string(event.view().line()) + "\n");
}

// Runs `options` on `run`, keeping what it hands over; `observe` also sees
// each event.
Handed scan(vst3_gui_client::Run& run, const vst3_gui_client::Options& options,
            const std::function<void(vst3_gui_client::ProgressView)>& observe = {})
{
    Handed handed;
    handed.end = run.scan(
        options,
        [&](vst3_gui_client::ResultView result) {
            handed.results.push_back(vst3_gui_client::Result::copy(result));
            EXPECT_TRUE(handed.results.back()) << result.line();
        },
        [&](vst3_gui_client::ProgressView event) {
            handed.events.push_back(vst3_gui_client::Progress::parse(event.line()));
            EXPECT_TRUE(handed.events.back()) << event.line();
            if (observe)
                observe(event);
        },
        [&](std::string_view line) { handed.messages.emplace_back(line); });
    handed.error = std::string(run.error());
    return handed;
}

vst3_gui_client::Options real_options(const std::vector<std::string>& paths)
{
    vst3_gui_client::Options options;
    EXPECT_TRUE(options.set_program(PLUGIN_SCAN_ALL_PATH));
    for (const std::string& path : paths)
        EXPECT_TRUE(options.add_path(path.c_str()));
    return options;
}

// Every member that the client hands over is the line's, read here on its
// own.
void expect_members_of_line(vst3_gui_client::ResultView result)
{
    SCOPED_TRACE(std::string(result.line()));
    const json line = json::parse(result.line());
    const auto text_or_empty = [&](const char* name) {
        return line.contains(name) && !line[name].is_null() ? line[name].get<std::string>() : std::string();
    };
    EXPECT_EQ(result.path(), line["path"].get<std::string>());
    EXPECT_EQ(result.status(), line["status"].get<std::string>());
    EXPECT_EQ(result.exit_status(), line["exit"].is_null() ? -1 : line["exit"].get<int>());
    EXPECT_EQ(result.sandbox(), line["sandbox"].get<bool>());
    EXPECT_EQ(result.cached(), line["cached"].get<bool>());
    EXPECT_EQ(result.index(), line.value("index", int64_t{-1}));
    EXPECT_EQ(result.description_culprits(), line.value("description_culprits", int32_t{-1}));
    using Member = std::string_view (vst3_gui_client::ResultView::*)() const noexcept;
    const std::vector<std::pair<const char*, Member>> texts{
        {"reason", &vst3_gui_client::ResultView::reason},
        {"signal", &vst3_gui_client::ResultView::signal},
        {"diagnostics", &vst3_gui_client::ResultView::diagnostics},
        {"fingerprint", &vst3_gui_client::ResultView::fingerprint},
        {"moduleinfo", &vst3_gui_client::ResultView::moduleinfo},
        {"moduleinfo_diagnostics", &vst3_gui_client::ResultView::moduleinfo_diagnostics},
        {"source", &vst3_gui_client::ResultView::source},
        {"description_end", &vst3_gui_client::ResultView::description_end},
        {"description_diagnostics", &vst3_gui_client::ResultView::description_diagnostics}};
    for (const auto& [name, member] : texts)
        EXPECT_EQ((result.*member)(), text_or_empty(name)) << name;
    if (line.contains("description"))
        EXPECT_EQ(json::parse(result.description()), line["description"]);
    else
        EXPECT_EQ(result.description(), "");

    ASSERT_EQ(result.plugins().size(), static_cast<int32_t>(line["plugins"].size()));
    int32_t i = 0;
    for (const vst3_gui_client::Plugin plugin : result.plugins()) {
        const json& expected = line["plugins"][static_cast<std::size_t>(i++)];
        EXPECT_EQ(plugin.name, expected["name"].get<std::string>());
        EXPECT_EQ(plugin.vendor, expected["vendor"].get<std::string>());
        EXPECT_EQ(plugin.uid, expected["uid"].get<std::string>());
        EXPECT_EQ(plugin.path, expected["path"].get<std::string>());
        EXPECT_EQ(plugin.subcategories, expected["subcategories"].get<std::string>());
        std::string version;
        if (line.contains("description") && line["description"].is_object()) {
            for (const json& entry : line["description"]["classes"]) {
                if (entry["uid"] == expected["uid"] && entry["category"] == "Audio Module Class") {
                    version = entry["version"].get<std::string>();
                    break;
                }
            }
        }
        EXPECT_EQ(plugin.version, version);
    }
    ASSERT_EQ(result.sandbox_refused().size(), static_cast<int32_t>(line["sandbox_refused"].size()));
    i = 0;
    for (const vst3_gui_client::SandboxRefusal refusal : result.sandbox_refused()) {
        const json& expected = line["sandbox_refused"][static_cast<std::size_t>(i++)];
        EXPECT_EQ(refusal.what, expected["what"].get<std::string>());
        EXPECT_EQ(refusal.times, expected["times"].get<int64_t>());
    }
}

void expect_members_of_line(vst3_gui_client::ProgressView event)
{
    SCOPED_TRACE(std::string(event.line()));
    const json line = json::parse(event.line());
    EXPECT_EQ(event.event(), line["event"].get<std::string>());
    EXPECT_EQ(event.path(), line.value("path", ""));
    EXPECT_EQ(event.status(), line.value("status", ""));
    EXPECT_EQ(event.index(), line.value("index", int64_t{-1}));
    EXPECT_EQ(event.done(), line.value("done", int64_t{-1}));
    EXPECT_EQ(event.total(), line.value("total", int64_t{-1}));
    EXPECT_EQ(event.cached(), line.contains("cached") ? int32_t{line["cached"].get<bool>()} : -1);
    EXPECT_EQ(event.finished(), line.contains("finished") ? int32_t{line["finished"].get<bool>()} : -1);
    EXPECT_EQ(event.uid(), line.value("uid", ""));
    const std::vector<std::string> paths = line.value("paths", std::vector<std::string>());
    ASSERT_EQ(event.paths().size(), static_cast<int32_t>(paths.size()));
    for (int32_t i = 0; i < event.paths().size(); ++i)
        EXPECT_EQ(event.paths()[i], paths[static_cast<std::size_t>(i)]);
}

// Whether this process is an ancestor of `pid`: the tests run in parallel,
// and other tests' runs scan the same fixtures.
bool descends_from_us(const std::string& pid)
{
    std::string at = pid;
    for (int depth = 0; depth < 64; ++depth) {
        const std::string stat = read_file("/proc/" + at + "/stat");
        const std::size_t close = stat.rfind(')');
        if (close == std::string::npos || stat.size() < close + 4)
            return false;
        const long parent = std::atol(stat.c_str() + close + 4);
        if (parent == ::getpid())
            return true;
        if (parent <= 1)
            return false;
        at = std::to_string(parent);
    }
    return false;
}

// Live processes (not zombies) started by this test whose command line holds
// `text` and, where `name` is given, whose name (comm) is `name`. Whatever a
// run leaves comes to us, the reaper of orphans, so it counts as ours.
std::vector<std::string> processes_naming(const std::string& text, const std::string& name = {})
{
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string pid = entry.path().filename().string();
        if (!std::isdigit(static_cast<unsigned char>(pid[0])) || pid == std::to_string(::getpid()))
            continue;
        const std::string stat = read_file("/proc/" + pid + "/stat");
        const std::size_t close = stat.rfind(')');
        if (close == std::string::npos || stat.compare(close, 4, ") Z ") == 0 || !descends_from_us(pid))
            continue;
        if (!name.empty() && read_file("/proc/" + pid + "/comm") != name + "\n")
            continue;
        std::string cmdline = read_file("/proc/" + pid + "/cmdline");
        std::replace(cmdline.begin(), cmdline.end(), '\0', ' ');
        if (cmdline.find(text) != std::string::npos)
            found.push_back(pid + ": " + cmdline);
    }
    return found;
}

// The processes whose parent is this one.
std::size_t children_count()
{
    std::size_t count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string pid = entry.path().filename().string();
        if (!std::isdigit(static_cast<unsigned char>(pid[0])))
            continue;
        const std::string stat = read_file("/proc/" + pid + "/stat");
        const std::size_t close = stat.rfind(')');
        if (close != std::string::npos && std::atol(stat.c_str() + close + 4) == ::getpid())
            ++count;
    }
    return count;
}

// Waits a generous while for `done` to hold; whether it did.
template <typename Condition>
bool eventually(Condition done)
{
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= give_up)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// What a run left behind that still runs. Processes that its end killed
// come to us, the reaper of orphans, as they die: those are reaped for a
// while first; what is left then is killed and reaped, and returned.
std::vector<pid_t> left_running()
{
    eventually([] {
        while (::waitpid(-1, nullptr, WNOHANG | __WALL) > 0) {
        }
        return children_count() == 0;
    });
    return scan_all_test::collect_leftover_children();
}

// Every test runs as the reaper of orphans, so whatever a run leaves
// behind becomes a child of the test, and shows.
class ClientRun : public testing::Test
{
protected:
    void SetUp() override
    {
        scan_all_test::let_segfaults_kill();
        scan_all_test::adopt_orphans();
        ASSERT_EQ(scan_all_test::collect_leftover_children(), std::vector<pid_t>{});
    }
};

// A good, a failing, a crashing and a hanging module, and one that the
// sandbox refuses a call: each gets its result as it ends, with every member
// of its line, and the events tell the whole run.
TEST_F(ClientRun, EachModuleGetsItsResultWithTheMembersOfItsLine)
{
    test_support::TempDir folder;
    const std::string refused = scan_all_test::attempt_bundle(folder.path() / "refused", "keyring");
    const std::vector<std::string> modules{fixture("two_audio"), fixture("entry_false"), fixture("entry_segfault"),
                                           fixture("entry_hangs"), refused};
    vst3_gui_client::Options options = real_options(modules);
    ASSERT_TRUE(options.set_time_limit(1500));
    vst3_gui_client::Run run;
    const Handed handed = scan(run, options);
    record(handed);
    EXPECT_EQ(handed.end, VST3_GUI_CLIENT_FINISHED) << handed.error;
    EXPECT_EQ(handed.error, "");
    ASSERT_EQ(handed.results.size(), modules.size());
    const std::vector<std::pair<std::string, std::string>> statuses{
        {"ok", ""}, {"failed", "entry-failed"}, {"crashed", "signal"}, {"timeout", "time-limit"}, {"ok", ""}};
    for (std::size_t i = 0; i < modules.size(); ++i) {
        SCOPED_TRACE(modules[i]);
        const vst3_gui_client::ResultView result = handed.result_of(modules[i]);
        ASSERT_TRUE(result);
        EXPECT_EQ(result.status(), statuses[i].first);
        EXPECT_EQ(result.reason(), statuses[i].second);
        EXPECT_EQ(result.index(), static_cast<int64_t>(i));
        expect_members_of_line(result);
    }
    EXPECT_EQ(handed.result_of(fixture("two_audio")).plugins().size(), 2);
    EXPECT_EQ(handed.result_of(fixture("entry_segfault")).signal(), "SIGSEGV");
    const vst3_gui_client::ResultView keyring = handed.result_of(refused);
    if (keyring.sandbox()) {
        ASSERT_EQ(keyring.sandbox_refused().size(), 1);
        EXPECT_EQ(keyring.sandbox_refused()[0].what, "keyctl");
    }

    ASSERT_FALSE(handed.events.empty());
    for (const auto& event : handed.events)
        expect_members_of_line(event.view());
    const std::vector<std::string> names = handed.event_names();
    EXPECT_EQ(names.front(), "listed");
    EXPECT_EQ(handed.events.front().view().total(), 5);
    EXPECT_EQ(std::count(names.begin(), names.end(), "ended"), 5);
    EXPECT_EQ(names.back(), "end");
    EXPECT_EQ(handed.events.back().view().finished(), 1);
    EXPECT_EQ(handed.events.back().view().done(), 5);
    EXPECT_EQ(left_running(), std::vector<pid_t>{});
}

// A stop from another thread, while two modules hang and one has left a
// helper process of its own: the run ends as stopped, and nothing that it
// started runs on.
TEST_F(ClientRun, AStopFromAnotherThreadEndsTheRunAndAllItStarted)
{
    const std::string hang = fixture("entry_hangs"), helper = scan_all_fixture("leaves_helper");
    vst3_gui_client::Options options = real_options({hang, helper, fixture("basic"), hang});
    ASSERT_TRUE(options.set_time_limit(600000));
    ASSERT_TRUE(options.set_jobs(4));
    vst3_gui_client::Run run;
    std::atomic<int> started{0};
    std::atomic<bool> stop_asked{false};
    std::thread stopper([&] {
        // Once the three scans that do not end have started and the helper
        // is there, or after a generous while.
        eventually([&] { return started == 3 && !processes_naming(helper, "fixture-helper").empty(); });
        stop_asked = true;
        run.stop();
    });
    const Handed handed = scan(run, options, [&](vst3_gui_client::ProgressView event) {
        if (event.event() == "started" && event.path() != fixture("basic"))
            ++started;
    });
    stopper.join();
    record(handed);
    EXPECT_TRUE(stop_asked);
    EXPECT_EQ(handed.end, VST3_GUI_CLIENT_STOPPED) << handed.error;
    EXPECT_EQ(handed.error, "");
    for (const auto& result : handed.results)
        expect_members_of_line(result.view());
    EXPECT_TRUE(eventually([&] { return processes_naming(hang).empty() && processes_naming(helper).empty(); }))
        << testing::PrintToString(processes_naming(hang)) << testing::PrintToString(processes_naming(helper));
    EXPECT_EQ(left_running(), std::vector<pid_t>{});
    // The stop holds: the next run starts nothing.
    EXPECT_EQ(scan(run, options).end, VST3_GUI_CLIENT_STOPPED);
}

// A stop before the run, here through the C interface: nothing is started
// and nothing is handed over.
TEST_F(ClientRun, AStopBeforeTheRunStartsNothing)
{
    Vst3ClientRun* run = vst3_gui_client_run_new();
    Vst3ClientOptions* options = vst3_gui_client_options_new();
    ASSERT_TRUE(run && options);
    vst3_gui_client_options_set_program(options, PLUGIN_SCAN_ALL_PATH);
    vst3_gui_client_options_add_path(options, fixture("basic").c_str());
    vst3_gui_client_run_stop(run);
    int calls = 0;
    const auto count = [](void* context, const Vst3ClientResult*) { ++*static_cast<int*>(context); };
    EXPECT_EQ(vst3_gui_client_run_scan(run, options, count, nullptr, nullptr, &calls), VST3_GUI_CLIENT_STOPPED);
    EXPECT_EQ(calls, 0);
    EXPECT_STREQ(vst3_gui_client_run_error(run), "");
    vst3_gui_client_options_free(options);
    vst3_gui_client_run_free(run);
    EXPECT_EQ(left_running(), std::vector<pid_t>{});
}

// The run's own failures, each with its one line: a program that cannot be
// run, a status other than 0, a death by a signal, and output that is not
// plugin_scan_all's. The program is ended in each case, its descendants too.
TEST_F(ClientRun, TheRunsOwnFailuresHaveOneLineEach)
{
    struct Case
    {
        std::string program, path;
        std::string error;
    };
    const std::string fake = FAKE_SCAN_ALL_PATH;
    const std::vector<Case> cases{
        {"/nonexistent/plugin_scan_all", "never-started", "cannot run '/nonexistent/plugin_scan_all': No such file or directory"},
        {PLUGIN_SCAN_ALL_SCHEMA, "never-started", std::string("cannot run '") + PLUGIN_SCAN_ALL_SCHEMA + "': Permission denied"},
        {fake, "status-3", "plugin_scan_all ended with status 3: fake: what went wrong\\x1B[2J"},
        {fake, "killed", "plugin_scan_all was killed by SIGUSR1"},
        {fake, "not-json", "plugin_scan_all printed a line that is not a result (not JSON): this is not JSON"},
        {fake, "not-a-result",
         "plugin_scan_all printed a line that is not a result (no member 'plugins'): {\"path\":\"x\",\"status\":\"ok\"}"},
        {fake, "not-an-event",
         "plugin_scan_all wrote a progress event that is not one (no member 'event'): {\"total\":1}"},
        {fake, "cut-line", "plugin_scan_all's output ended within a line: {\"path\":\"cut"},
        {fake, "cut-event", "plugin_scan_all's progress events ended within a line: {\"event\":\"listed\""},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.program + " " + test.path);
        vst3_gui_client::Options options;
        ASSERT_TRUE(options.set_program(test.program.c_str()));
        ASSERT_TRUE(options.add_path(test.path.c_str()));
        vst3_gui_client::Run run;
        const Handed handed = scan(run, options);
        EXPECT_EQ(handed.end, VST3_GUI_CLIENT_FAILED);
        EXPECT_EQ(handed.error, test.error);
        EXPECT_TRUE(processes_naming(test.path).empty()) << testing::PrintToString(processes_naming(test.path));
        EXPECT_EQ(left_running(), std::vector<pid_t>{});
    }
}

// plugin_scan_all's own refusal of the command line fails the run with its
// line, which is also handed over as a message.
TEST_F(ClientRun, ARefusedCommandLineFailsWithTheProgramsLine)
{
    vst3_gui_client::Options options = real_options({fixture("basic")});
    ASSERT_TRUE(options.set_rescan(VST3_GUI_CLIENT_RESCAN_ALL));
    vst3_gui_client::Run run;
    const Handed handed = scan(run, options);
    const std::string line = "plugin_scan_all: --rescan needs --cache DIR or -c (see --help)";
    EXPECT_EQ(handed.end, VST3_GUI_CLIENT_FAILED);
    EXPECT_EQ(handed.error, "plugin_scan_all ended with status 2: " + line);
    EXPECT_EQ(handed.messages, std::vector<std::string>{line});
    EXPECT_TRUE(handed.results.empty());
}

// Each line of standard error is a message, the last one without its
// newline too; they do not fail a run that ends with status 0.
TEST_F(ClientRun, TheProgramsStandardErrorIsHandedOverLineByLine)
{
    vst3_gui_client::Options options;
    ASSERT_TRUE(options.set_program(FAKE_SCAN_ALL_PATH));
    ASSERT_TRUE(options.add_path("messages"));
    vst3_gui_client::Run run;
    const Handed handed = scan(run, options);
    EXPECT_EQ(handed.end, VST3_GUI_CLIENT_FINISHED) << handed.error;
    EXPECT_EQ(handed.messages, (std::vector<std::string>{"fake: a warning", "fake: no newline"}));
    ASSERT_EQ(handed.results.size(), 1u);
    EXPECT_EQ(handed.results[0].view().path(), "messages");
}

// A program that ignores SIGTERM is killed once its time to end has passed,
// and so is what it started.
TEST_F(ClientRun, AProgramThatIgnoresTheStopIsKilled)
{
    vst3_gui_client::Options options;
    ASSERT_TRUE(options.set_program(FAKE_SCAN_ALL_PATH));
    ASSERT_TRUE(options.add_path("ignores-stop"));
    vst3_gui_client::Run run;
    int32_t end = -1;
    end = run.scan(options, nullptr, [&](vst3_gui_client::ProgressView) { run.stop(); });
    EXPECT_EQ(end, VST3_GUI_CLIENT_STOPPED) << run.error();
    EXPECT_TRUE(processes_naming("ignores-stop").empty());
    EXPECT_EQ(left_running(), std::vector<pid_t>{});
}

// Each option becomes its argument of plugin_scan_all, after those that
// the client always gives, and the paths follow "--" in their order.
TEST_F(ClientRun, TheOptionsBecomeTheCommandLine)
{
    test_support::TempDir folder;
    const std::string arguments_file = (folder.path() / "arguments").string();
    ::setenv("CLIENT_TEST_ARGUMENTS", arguments_file.c_str(), 1);
    const std::string fake = FAKE_SCAN_ALL_PATH;
    const std::vector<std::string> always{fake, "--stream", "--progress-fd", "3", "--quiet"};
    struct Case
    {
        std::function<void(vst3_gui_client::Options&)> set;
        std::vector<std::string> arguments;  // between those always given and "--"
    };
    const std::vector<Case> cases{
        {[](auto&) {}, {}},
        {[](auto& options) { options.set_jobs(4); }, {"--jobs", "4"}},
        {[](auto& options) { options.set_time_limit(2500); }, {"--timeout", "2.500"}},
        {[](auto& options) { options.set_time_limit(30000); }, {"--timeout", "30"}},
        {[](auto& options) { options.set_time_limit(7); }, {"--timeout", "0.007"}},
        {[](auto& options) { options.set_describe(true); }, {"--describe"}},
        {[](auto& options) {
             options.set_describe(true);
             options.set_parameters(true);
         },
         {"--describe", "--parameters"}},
        {[](auto& options) { options.set_problems(true); }, {"--problems"}},
        {[](auto& options) { options.set_check(true); }, {"--check"}},
        {[](auto& options) { options.set_cache(VST3_GUI_CLIENT_CACHE_FOLDER, "/a cache"); }, {"--cache", "/a cache"}},
        {[](auto& options) { options.set_cache(VST3_GUI_CLIENT_CACHE_USER); }, {"--default-cache"}},
        {[](auto& options) {
             options.set_cache(VST3_GUI_CLIENT_CACHE_USER);
             options.set_rescan(VST3_GUI_CLIENT_RESCAN_FAILED);
         },
         {"--default-cache", "--rescan-failed"}},
        {[](auto& options) {
             options.set_cache(VST3_GUI_CLIENT_CACHE_FOLDER, "c");
             options.set_rescan(VST3_GUI_CLIENT_RESCAN_ALL);
             options.set_describe(true);
             options.set_parameters(true);
             options.set_problems(true);
             options.set_jobs(1);
             options.set_time_limit(1);
         },
         {"--jobs", "1", "--timeout", "0.001", "--describe", "--parameters", "--cache", "c", "--rescan", "--problems"}},
        // Set back to the defaults.
        {[](auto& options) {
             options.set_cache(VST3_GUI_CLIENT_CACHE_FOLDER, "c");
             options.set_cache(VST3_GUI_CLIENT_CACHE_NONE);
             options.set_jobs(3);
             options.set_jobs(0);
             options.set_time_limit(0);
             options.set_parameters(true);
             options.set_parameters(false);
             options.set_problems(true);
             options.set_problems(false);
         },
         {}},
    };
    for (const Case& test : cases) {
        vst3_gui_client::Options options;
        ASSERT_TRUE(options.set_program(fake.c_str()));
        test.set(options);
        ASSERT_TRUE(options.add_path("arguments"));
        ASSERT_TRUE(options.add_path("-a path\twith\nall"));
        vst3_gui_client::Run run;
        EXPECT_EQ(run.scan(options, nullptr), VST3_GUI_CLIENT_FINISHED) << run.error();
        std::vector<std::string> expected = always;
        expected.insert(expected.end(), test.arguments.begin(), test.arguments.end());
        expected.insert(expected.end(), {"--", "arguments", "-a path\twith", "all"});
        std::vector<std::string> given;
        std::ifstream file(arguments_file);
        for (std::string line; std::getline(file, line);)
            given.push_back(line);
        EXPECT_EQ(given, expected);
    }
    ::unsetenv("CLIENT_TEST_ARGUMENTS");
}

// Two copies of one module: the event that tells their shared uid names
// both, in list order.
TEST_F(ClientRun, ADuplicateUidIsTold)
{
    test_support::TempDir folder;
    std::vector<std::string> copies;
    for (const char* name : {"first", "second"}) {
        std::filesystem::create_directories(folder.path() / name);
        copies.push_back((folder.path() / name / "basic.vst3").string());
        std::filesystem::copy(fixture("basic"), copies.back(), std::filesystem::copy_options::recursive);
    }
    vst3_gui_client::Run run;
    const Handed handed = scan(run, real_options(copies));
    record(handed);
    EXPECT_EQ(handed.end, VST3_GUI_CLIENT_FINISHED) << handed.error;
    std::vector<vst3_gui_client::ProgressView> duplicates;
    for (const auto& event : handed.events) {
        expect_members_of_line(event.view());
        if (event.view().event() == "duplicate_uid")
            duplicates.push_back(event.view());
    }
    ASSERT_EQ(duplicates.size(), 1u);
    EXPECT_EQ(duplicates[0].uid(), handed.result_of(copies[0]).plugins()[0].uid);
    ASSERT_EQ(duplicates[0].paths().size(), 2);
    EXPECT_EQ(duplicates[0].paths()[0], copies[0]);
    EXPECT_EQ(duplicates[0].paths()[1], copies[1]);
}

// With --describe, the description is the line's own text, and the plugins'
// versions are its audio classes'.
TEST_F(ClientRun, ADescriptionGivesThePluginsTheirVersions)
{
    vst3_gui_client::Options options = real_options({fixture("instance_full"), fixture("two_audio")});
    ASSERT_TRUE(options.set_describe(true));
    vst3_gui_client::Run run;
    const Handed handed = scan(run, options);
    record(handed);
    EXPECT_EQ(handed.end, VST3_GUI_CLIENT_FINISHED) << handed.error;
    ASSERT_EQ(handed.results.size(), 2u);
    for (const auto& result : handed.results) {
        SCOPED_TRACE(std::string(result.view().path()));
        expect_members_of_line(result.view());
        const std::string_view line = result.view().line();
        const std::string_view description = result.view().description();
        EXPECT_NE(line.find(",\"description\":" + std::string(description) + ",\"description_end\":"),
                  std::string_view::npos);
        ASSERT_GT(result.view().plugins().size(), 0);
        EXPECT_EQ(result.view().plugins()[0].version, "1.0.0");
    }
    EXPECT_EQ(handed.result_of(fixture("instance_full")).description_end(), "described");
}

// With --parameters, each audio class of the description has its
// parameter_list; without it, none has.
TEST_F(ClientRun, ParametersComeInTheDescription)
{
    for (const bool parameters : {true, false}) {
        SCOPED_TRACE(parameters ? "--parameters" : "no --parameters");
        vst3_gui_client::Options options = real_options({fixture("instance_full")});
        ASSERT_TRUE(options.set_describe(true));
        ASSERT_TRUE(options.set_parameters(parameters));
        vst3_gui_client::Run run;
        const Handed handed = scan(run, options);
        record(handed);
        EXPECT_EQ(handed.end, VST3_GUI_CLIENT_FINISHED) << handed.error;
        ASSERT_EQ(handed.results.size(), 1u);
        const vst3_gui_client::ResultView result = handed.results[0].view();
        expect_members_of_line(result);
        EXPECT_EQ(result.description_end(), "described");
        const json description = json::parse(result.description());
        int audio_classes = 0;
        for (const json& entry : description.at("classes")) {
            if (entry.at("category") != "Audio Module Class")
                continue;
            ++audio_classes;
            const json& audio = entry.at("audio");
            EXPECT_EQ(audio.contains("parameter_list"), parameters) << entry.dump();
            if (parameters) {
                EXPECT_FALSE(audio.at("parameter_list").empty()) << entry.dump();
            }
        }
        EXPECT_GT(audio_classes, 0);
    }
}

// Classes that ended the probe and were described by its reruns: their
// count comes through as the line has it.
TEST_F(ClientRun, TheCulpritsOfADescriptionAreCounted)
{
    vst3_gui_client::Options options = real_options({fixture("instance_several"), fixture("instance_full")});
    ASSERT_TRUE(options.set_describe(true));
    ASSERT_TRUE(options.set_time_limit(2000));
    vst3_gui_client::Run run;
    const Handed handed = scan(run, options);
    record(handed);
    EXPECT_EQ(handed.end, VST3_GUI_CLIENT_FINISHED) << handed.error;
    ASSERT_EQ(handed.results.size(), 2u);
    for (const auto& result : handed.results)
        expect_members_of_line(result.view());
    const vst3_gui_client::ResultView several = handed.result_of(fixture("instance_several"));
    ASSERT_TRUE(several);
    EXPECT_EQ(several.description_end(), "described");
    EXPECT_EQ(several.description_culprits(), 3);
    EXPECT_EQ(handed.result_of(fixture("instance_full")).description_culprits(), -1);
}

// With checks, each module with audio classes has the checker's line, as
// the line holds it; one without has none.
TEST_F(ClientRun, ChecksAreHandedOver)
{
    vst3_gui_client::Options options = real_options({fixture("basic"), fixture("controller_only")});
    ASSERT_TRUE(options.set_check(true));
    vst3_gui_client::Run run;
    const Handed handed = scan(run, options);
    record(handed);
    EXPECT_EQ(handed.end, VST3_GUI_CLIENT_FINISHED) << handed.error;
    ASSERT_EQ(handed.results.size(), 2u);
    const vst3_gui_client::ResultView checked = handed.result_of(fixture("basic"));
    EXPECT_EQ(checked.check_end(), "checked");
    EXPECT_EQ(checked.check().substr(0, 9), "{\"path\":\"");
    EXPECT_NE(checked.line().find(",\"check\":" + std::string(checked.check()) + ",\"check_end\":"),
              std::string_view::npos);
    const vst3_gui_client::ResultView unchecked = handed.result_of(fixture("controller_only"));
    EXPECT_EQ(unchecked.check(), "null");
    EXPECT_EQ(unchecked.check_end(), "not-checked");
}

// A path where nothing is gets its result with reason not-found; with
// --problems it is the only result, while the events still tell both.
TEST_F(ClientRun, AMissingPathIsNotFoundAndAProblem)
{
    test_support::TempDir folder;
    const std::string missing = (folder.path() / "missing.vst3").string();
    for (const bool problems : {false, true}) {
        SCOPED_TRACE(problems ? "--problems" : "every result");
        vst3_gui_client::Options options = real_options({fixture("basic"), missing});
        ASSERT_TRUE(options.set_problems(problems));
        vst3_gui_client::Run run;
        const Handed handed = scan(run, options);
        record(handed);
        EXPECT_EQ(handed.end, VST3_GUI_CLIENT_FINISHED) << handed.error;
        ASSERT_EQ(handed.results.size(), problems ? 1u : 2u);
        for (const auto& result : handed.results)
            expect_members_of_line(result.view());
        const vst3_gui_client::ResultView result = handed.result_of(missing);
        ASSERT_TRUE(result);
        EXPECT_EQ(result.status(), "failed");
        EXPECT_EQ(result.reason(), "not-found");
        EXPECT_EQ(result.index(), 1);
        EXPECT_EQ(result.plugins().size(), 0);
        EXPECT_EQ(static_cast<bool>(handed.result_of(fixture("basic"))), !problems);
        const std::vector<std::string> names = handed.event_names();
        EXPECT_EQ(std::count(names.begin(), names.end(), "ended"), 2);
    }
}

// With a cache the second run is answered from it; a rescan scans again.
TEST_F(ClientRun, TheCacheAnswersTheNextRun)
{
    test_support::TempDir folder;
    const std::string cache = (folder.path() / "cache").string();
    vst3_gui_client::Options options = real_options({fixture("basic")});
    ASSERT_TRUE(options.set_cache(VST3_GUI_CLIENT_CACHE_FOLDER, cache.c_str()));
    vst3_gui_client::Run run;
    std::vector<Handed> runs;
    for (const int32_t rescan : {VST3_GUI_CLIENT_RESCAN_NONE, VST3_GUI_CLIENT_RESCAN_NONE, VST3_GUI_CLIENT_RESCAN_ALL}) {
        ASSERT_TRUE(options.set_rescan(rescan));
        runs.push_back(scan(run, options));
        record(runs.back());
        ASSERT_EQ(runs.back().end, VST3_GUI_CLIENT_FINISHED) << runs.back().error;
        ASSERT_EQ(runs.back().results.size(), 1u);
        expect_members_of_line(runs.back().results[0].view());
    }
    EXPECT_FALSE(runs[0].results[0].view().cached());
    EXPECT_TRUE(runs[1].results[0].view().cached());
    EXPECT_FALSE(runs[2].results[0].view().cached());
    EXPECT_EQ(runs[0].results[0].view().fingerprint().size(), 16u);
    EXPECT_EQ(runs[1].results[0].view().fingerprint(), runs[0].results[0].view().fingerprint());
}

// A callable that throws stops the run, is called no more, and its
// exception comes out of scan() once everything has ended.
TEST_F(ClientRun, AnExceptionOfACallableStopsTheRunAndComesOut)
{
    const std::string hang = fixture("entry_hangs");
    vst3_gui_client::Options options = real_options({hang, hang});
    ASSERT_TRUE(options.set_time_limit(600000));
    vst3_gui_client::Run run;
    int started = 0;
    const auto throw_when_started = [&](vst3_gui_client::ProgressView event) {
        if (event.event() == "started" && ++started == 2)
            throw std::runtime_error("the host's own failure");
        EXPECT_LT(started, 2) << "called again after it threw";
    };
    EXPECT_THROW(
        {
            try {
                run.scan(options, nullptr, throw_when_started);
            } catch (const std::runtime_error& thrown) {
                EXPECT_STREQ(thrown.what(), "the host's own failure");
                throw;
            }
        },
        std::runtime_error);
    EXPECT_TRUE(processes_naming(hang).empty());
    EXPECT_EQ(left_running(), std::vector<pid_t>{});
}

}  // namespace
