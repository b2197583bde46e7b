// SPDX-License-Identifier: GPL-3.0-or-later
// What a host and a person see while a run goes on: lines streamed as their
// modules are done, progress events on a descriptor of the host's, and on a
// terminal a progress line that no output is glued to, and a table even
// when the run is interrupted.
#include "tests/scan_all/scan_all_run.h"
#include "tests/support/recorded_output.h"
#include "tests/support/temp_dir.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <nlohmann/json.hpp>
#include <pty.h>
#include <sstream>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

namespace scan_all_test {
namespace {

using nlohmann::json;

std::vector<json> json_lines(const std::string& text)
{
    std::vector<json> lines;
    for (const std::string& line : lines_of(text))
        lines.push_back(json::parse(line));
    return lines;
}

std::string read_all(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// A line of a streamed run without its "index": the line that a run in list
// order prints.
std::string without_index(std::string line)
{
    const std::size_t at = line.rfind(",\"index\":");
    const std::size_t end = line.find(',', at + 1);
    if (at != std::string::npos && end != std::string::npos)
        line.erase(at, end - at);
    return line;
}

// The hanging module first: in list order nothing could come before its
// time-out; streamed, it comes last, and every line says its place.
TEST(Streaming, EachLineComesAsItsModuleIsDoneAndSaysItsIndex)
{
    const std::vector<std::string> modules = {fixture("entry_hangs"), fixture("basic"), fixture("entry_segfault"),
                                              fixture("no_contents")};
    std::vector<std::string> args = {"--timeout", "2", "-j4", "--stream"};
    args.insert(args.end(), modules.begin(), modules.end());
    const auto streamed = run_scan_all(args);
    args.erase(args.begin() + 3);
    const auto listed = run_scan_all(args);
    ASSERT_EQ(streamed.exit_status, 0) << streamed.err;
    const std::vector<std::string> lines = lines_of(streamed.out), list_lines = lines_of(listed.out);
    ASSERT_EQ(lines.size(), modules.size()) << streamed.out;
    ASSERT_EQ(list_lines.size(), modules.size());
    std::vector<bool> seen(modules.size());
    for (const std::string& line : lines) {
        const json value = json::parse(line);
        const std::size_t index = value["index"];
        ASSERT_LT(index, modules.size()) << line;
        EXPECT_FALSE(seen[index]) << line;
        seen[index] = true;
        EXPECT_EQ(value["path"], modules[index]);
        EXPECT_EQ(without_index(line), list_lines[index]);
        // "index" comes just before "cached", which stays last.
        EXPECT_NE(line.find(",\"index\":" + std::to_string(index) + ",\"cached\":false}"), std::string::npos) << line;
    }
    EXPECT_EQ(json::parse(lines.back())["index"], 0) << streamed.out;
    EXPECT_EQ(streamed.err, listed.err);
}

// Lines that the cache answers are streamed with their index too.
TEST(Streaming, CachedLinesSayTheirIndex)
{
    const test_support::TempDir temp;
    const std::string cache = (temp.path() / "cache").string();
    const auto first = run_scan_all({"--cache", cache, fixture("basic"), fixture("two_audio")});
    ASSERT_EQ(first.exit_status, 0) << first.err;
    const auto again = run_scan_all({"--cache", cache, "--stream", fixture("basic"), fixture("two_audio")});
    const std::vector<json> lines = json_lines(again.out);
    ASSERT_EQ(lines.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(lines[i]["index"], i);
        EXPECT_EQ(lines[i]["cached"], true);
    }
}

// The events of a run: the list, each scan's start and every module's end
// with the count done, and the run's end; apart from the result lines.
TEST(ProgressEvents, SayWhatTheRunDoes)
{
    const test_support::TempDir temp;
    const std::string events_file = (temp.path() / "events").string();
    const std::vector<std::string> modules = {fixture("basic"), fixture("no_contents"), fixture("entry_segfault")};
    std::vector<std::string> args = {"--progress-fd", "3", "-j2"};
    args.insert(args.end(), modules.begin(), modules.end());
    const auto result = run_with_fd3("3>" + events_file, args);
    ASSERT_EQ(result.exit_status, 0) << result.err;
    EXPECT_EQ(lines_of(result.out).size(), modules.size());
    const std::string text = read_all(events_file);
    test_support::record_lines("progress_event", text);
    const std::vector<json> events = json_lines(text);
    ASSERT_GE(events.size(), 2u) << text;
    EXPECT_EQ(events.front(), json::parse(R"({"event":"listed","total":3})"));
    EXPECT_EQ(events.back(), json::parse(R"({"event":"end","done":3,"total":3,"finished":true})"));
    std::map<std::size_t, std::string> ended, started;
    std::size_t done = 0;
    for (std::size_t i = 1; i + 1 < events.size(); ++i) {
        const json& event = events[i];
        const std::size_t index = event["index"];
        ASSERT_LT(index, modules.size()) << event;
        EXPECT_EQ(event["path"], modules[index]);
        if (event["event"] == "started") {
            EXPECT_FALSE(ended.count(index)) << "started after its end: " << event;
            started[index] = "yes";
        } else {
            ASSERT_EQ(event["event"], "ended") << event;
            EXPECT_FALSE(ended.count(index)) << event;
            ended[index] = event["status"];
            EXPECT_EQ(event["done"], ++done);
            EXPECT_EQ(event["total"], 3);
            EXPECT_EQ(event["cached"], false);
        }
    }
    EXPECT_EQ(ended, (std::map<std::size_t, std::string>{{0, "ok"}, {1, "failed"}, {2, "crashed"}}));
    // A refused path is never started.
    EXPECT_EQ(started.size(), 2u);
    EXPECT_FALSE(started.count(1));
}

struct BadDescriptorCase
{
    std::string redirect;
    std::string err;
};

// A descriptor that cannot take the events, or that is stdout, is refused
// before any scan.
TEST(ProgressEvents, ADescriptorThatCannotTakeThemIsRefused)
{
    const std::string prefix = "plugin_scan_all: cannot write progress events to descriptor 3: ";
    for (const BadDescriptorCase& c : std::vector<BadDescriptorCase>{
             {"3>&-", prefix + "Bad file descriptor\n"},
             {"3</dev/null", prefix + "Bad file descriptor\n"},
             {"3>&1", prefix + "it is standard output, which has the results\n"}}) {
        const auto result = run_with_fd3(c.redirect, {"--progress-fd", "3", fixture("basic")});
        EXPECT_EQ(result.exit_status, 1) << c.redirect;
        EXPECT_EQ(result.out, "") << c.redirect;
        EXPECT_EQ(result.err, c.err) << c.redirect;
    }
}

// A reader of the events that is gone: the results are all there, and the
// status and one line say that the events are not.
TEST(ProgressEvents, AReaderGoneIsTold)
{
    const test_support::TempDir temp;
    int pipe_ends[2];
    ASSERT_EQ(::pipe(pipe_ends), 0);
    ::close(pipe_ends[0]);
    const std::string out_file = (temp.path() / "out").string(), err_file = (temp.path() / "err").string();
    int error = 0;
    pid_t pid = -1;
    {
        test_support::SpawnActions actions;
        actions.open(1, out_file, O_WRONLY | O_CREAT | O_TRUNC);
        actions.open(2, err_file, O_WRONLY | O_CREAT | O_TRUNC);
        actions.dup_to(pipe_ends[1], 3);
        pid = test_support::spawn_process({PLUGIN_SCAN_ALL_PATH, "--progress-fd", "3", fixture("basic"),
                                           fixture("two_audio")},
                                          actions, &error);
    }
    ::close(pipe_ends[1]);
    ASSERT_EQ(error, 0);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    EXPECT_EQ(lines_of(read_all(out_file)).size(), 2u);
    EXPECT_NE(read_all(err_file).find("plugin_scan_all: progress events to descriptor 3: Broken pipe\n"),
              std::string::npos)
        << read_all(err_file);
}

struct TerminalRun
{
    std::string text;  // what reached the terminal ("\n" as "\r\n")
    int status = -1;   // the exit status, or 128 + the signal that ended it
};

// Runs plugin_scan_all with stdout and stderr on one new terminal. Once
// `interrupt_at` appears in what it wrote, it is sent SIGINT, as Ctrl-C would.
TerminalRun on_terminal(std::vector<std::string> args, const std::string& interrupt_at = {})
{
    let_segfaults_kill();
    TerminalRun run;
    int controller = -1, terminal = -1;
    if (::openpty(&controller, &terminal, nullptr, nullptr, nullptr) != 0)
        return {"openpty failed", -1};
    args.insert(args.begin(), PLUGIN_SCAN_ALL_PATH);
    int error = 0;
    pid_t pid = -1;
    {
        test_support::SpawnActions actions;
        actions.dup_to(terminal, 1);
        actions.dup_to(terminal, 2);
        actions.close(terminal);
        actions.close(controller);
        pid = test_support::spawn_process(args, actions, &error);
    }
    ::close(terminal);
    if (error != 0) {
        ::close(controller);
        return {"spawn failed", -1};
    }
    bool interrupted = false;
    char buffer[4096];
    ssize_t n;
    // Read while it runs: EIO once the last holder of the terminal is gone.
    while ((n = ::read(controller, buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR)) {
        if (n > 0)
            run.text.append(buffer, static_cast<std::size_t>(n));
        if (!interrupted && !interrupt_at.empty() && run.text.find(interrupt_at) != std::string::npos) {
            ::kill(pid, SIGINT);
            interrupted = true;
        }
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::close(controller);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return run;
}

// Each place where `what` appears in `text` starts a line: the progress line
// was cleared before it.
void expect_at_line_starts(const std::string& text, const std::string& what)
{
    const std::string clear = "\r\x1b[K";
    std::size_t count = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1), ++count) {
        const bool after_newline = at == 0 || text[at - 1] == '\n';
        const bool after_clear = at >= clear.size() && text.compare(at - clear.size(), clear.size(), clear) == 0;
        EXPECT_TRUE(after_newline || after_clear) << "glued at " << at << ": " << text.substr(at > 80 ? at - 80 : 0, 160);
    }
    EXPECT_GT(count, 0u) << what << " not in: " << text;
}

TEST(Terminal, OutputOnTheProgressLinesTerminalStartsALineOfItsOwn)
{
    const std::vector<std::string> modules = {fixture("entry_hangs"), fixture("basic"), fixture("controller_only")};
    std::vector<std::string> args = {"--timeout", "1", "-j1"};
    args.insert(args.end(), modules.begin(), modules.end());
    TerminalRun run = on_terminal(args);
    EXPECT_EQ(run.status, 0) << run.text;
    EXPECT_NE(run.text.find("[1/3]"), std::string::npos) << "no progress line: " << run.text;
    expect_at_line_starts(run.text, "{\"path\":");
    args.insert(args.begin(), {"--format", "table"});
    run = on_terminal(args);
    EXPECT_EQ(run.status, 0) << run.text;
    expect_at_line_starts(run.text, "MODULE ");
    expect_at_line_starts(run.text, "plugin_scan_all: scanned 3 of 3 modules");
}

// Ctrl-C in the middle of a table: the modules that are done are shown,
// and the one that hangs as interrupted, first; the summary counts and
// names it.
TEST(Terminal, AnInterruptedTableShowsTheModulesDoneAndThoseStillRunning)
{
    const TerminalRun run = on_terminal(
        {"--format", "table", "--timeout", "60", "-j2", fixture("entry_hangs"), fixture("basic")}, "[1/2]");
    EXPECT_EQ(run.status, 128 + SIGINT) << run.text;
    expect_at_line_starts(run.text, "MODULE ");
    const std::size_t table = run.text.find("MODULE ");
    const std::size_t hang = run.text.find(fixture("entry_hangs") + " ", table);
    ASSERT_NE(hang, std::string::npos) << run.text;
    const std::string row = run.text.substr(hang, run.text.find('\n', hang) - hang);
    EXPECT_NE(row.find("interrupted"), std::string::npos) << row;  // coloured
    EXPECT_NE(row.find("still running when the run was interrupted"), std::string::npos) << row;
    EXPECT_LT(hang, run.text.find(fixture("basic") + " ", table)) << run.text;
    EXPECT_NE(run.text.find("plugin_scan_all: interrupted by SIGINT: scanned 1 of 2 modules: 1 ok, 0 "
                            "no-audio-classes, 0 failed, 0 crashed, 0 timeout; 1 sandboxed; 1 interrupted\r\n"
                            "plugin_scan_all: problem: '" + fixture("entry_hangs") + "' (interrupted)\r\n"),
              std::string::npos)
        << run.text;
}

// Interrupted, a module that still ran has no JSON line, and nothing of it
// is kept: the cache holds only the module that was done.
TEST(Terminal, AModuleInterruptedHasNoLineAndIsNotCached)
{
    const test_support::TempDir cache;
    // Interrupted once the line is out: a line is kept before it is printed.
    const TerminalRun run = on_terminal({"--cache", cache.path().string(), "--timeout", "60", "-j2", fixture("basic"),
                                         fixture("entry_hangs")},
                                        "{\"path\":\"" + fixture("basic") + "\"");
    EXPECT_EQ(run.status, 128 + SIGINT) << run.text;
    EXPECT_NE(run.text.find("{\"path\":\"" + fixture("basic") + "\""), std::string::npos) << run.text;
    EXPECT_EQ(run.text.find("{\"path\":\"" + fixture("entry_hangs") + "\""), std::string::npos) << run.text;
    EXPECT_NE(run.text.find("; 1 interrupted\r\nplugin_scan_all: problem: '" + fixture("entry_hangs")
                            + "' (interrupted)\r\n"),
              std::string::npos)
        << run.text;
    const auto kept = run_scan_all({"--cache", cache.path().string(), "--list-cached"});
    EXPECT_EQ(kept.exit_status, 0) << kept.err;
    ASSERT_EQ(lines_of(kept.out).size(), 1u) << kept.out;
    EXPECT_EQ(nlohmann::json::parse(kept.out).at("path"), fixture("basic"));
}

// Colour only on a terminal, and not where NO_COLOR is set (not empty).
TEST(Terminal, TheTableIsColouredOnATerminalUnlessNoColour)
{
    const std::vector<std::string> args = {"--format", "table", fixture("basic"), fixture("entry_false")};
    const std::string green = "\x1b[32mok\x1b[0m", yellow = "\x1b[33mfailed\x1b[0m";
    ::unsetenv("NO_COLOR");
    TerminalRun run = on_terminal(args);
    EXPECT_NE(run.text.find(green), std::string::npos) << run.text;
    EXPECT_NE(run.text.find(yellow), std::string::npos) << run.text;
    EXPECT_NE(run.text.find("Calling 'ModuleEntry' failed"), std::string::npos) << run.text;
    EXPECT_NE(run.text.find("Basic Audio"), std::string::npos) << run.text;
    ::setenv("NO_COLOR", "", 1);
    EXPECT_NE(on_terminal(args).text.find(green), std::string::npos);
    ::setenv("NO_COLOR", "1", 1);
    run = on_terminal(args);
    ::unsetenv("NO_COLOR");
    EXPECT_EQ(run.text.find("\x1b[3"), std::string::npos) << run.text;
    EXPECT_NE(run.text.find("Calling 'ModuleEntry' failed"), std::string::npos) << run.text;
    const auto piped = run_scan_all(args);
    EXPECT_EQ(piped.out.find('\x1b'), std::string::npos) << piped.out;
}

// A bundle whose name overrides the direction of what follows it and breaks
// the line: on the progress line and in the table's row it is escaped, and
// neither character reaches the terminal.
TEST(Terminal, BidirectionalControlsOfANameAreShownEscaped)
{
    namespace fs = std::filesystem;
    utsname names{};
    ASSERT_EQ(::uname(&names), 0);
    const fs::path machine = fs::path("Contents") / (std::string(names.machine) + "-linux");
    const std::string rlo = "\xE2\x80\xAE", line_separator = "\xE2\x80\xA8";
    const std::string name = "Right" + rlo + "tfel" + line_separator + "next";
    const test_support::TempDir temp;
    const fs::path bundle = temp.path() / (name + ".vst3");
    fs::create_directories(bundle / machine);
    fs::copy_file(fs::path(fixture("basic")) / machine / "basic.so", bundle / machine / (name + ".so"));
    const std::string shown = (temp.path() / "Right\\u202Etfel\\u2028next.vst3").string();

    const TerminalRun run = on_terminal({"--format", "table", "-j1", bundle.string()});
    EXPECT_EQ(run.status, 0) << run.text;
    EXPECT_NE(run.text.find("[0/1] 0 crashed, 0 timed out: " + shown + "\r"), std::string::npos) << run.text;
    const std::size_t table = run.text.find("MODULE ");
    ASSERT_NE(table, std::string::npos) << run.text;
    const std::size_t row = run.text.find("\n" + shown + "  ", table);  // the status may be coloured
    ASSERT_NE(row, std::string::npos) << run.text;
    EXPECT_NE(run.text.find("Basic Audio\r\n", row), std::string::npos) << run.text;
    EXPECT_EQ(run.text.find(rlo), std::string::npos) << run.text;
    EXPECT_EQ(run.text.find(line_separator), std::string::npos) << run.text;
}

}  // namespace
}  // namespace scan_all_test
