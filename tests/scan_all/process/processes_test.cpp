// SPDX-License-Identifier: GPL-3.0-or-later
// Nothing that a run starts outlives it: not on a normal end, not when the
// reader of its output goes away, not on SIGTERM or SIGINT.
#include "sandbox/namespaces.h"
#include "tests/scan_all/scan_all_run.h"

#include <cerrno>
#include <cstring>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <sstream>
#include <cctype>
#include <filesystem>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace scan_all_test {
namespace {

// Every test here runs as the reaper of orphans, so whatever a run leaves
// behind, running or a zombie, shows up as a child of the test.
class Processes : public testing::Test
{
protected:
    void SetUp() override
    {
        adopt_orphans();
        ASSERT_EQ(collect_leftover_children(), std::vector<pid_t>{});
    }
};

TEST_F(Processes, NoneIsLeftAfterARun)
{
    const auto result = run_scan_all({"--timeout", "1", "--jobs", "4", fixture("entry_hangs"), fixture("entry_segfault"),
                                      fixture("basic"), fixture("entry_hangs")});
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(lines_of(result.out).size(), 4u);
    EXPECT_EQ(collect_leftover_children(), std::vector<pid_t>{});
}

// The stand-in leaves a sleeping descendant behind, in its process group or
// out of it (setsid); the run still ends and takes it along.
TEST_F(Processes, DescendantsOfAScannerAreKilledToo)
{
    for (const char* behaviour : {"lingering-child", "escaped-child"}) {
        SCOPED_TRACE(behaviour);
        const auto result = run_scan_all({"--scanner", FAKE_SCANNER_PATH, "--", behaviour, behaviour}, 60);
        EXPECT_EQ(result.exit_status, 0);
        EXPECT_EQ(lines_of(result.out).size(), 2u);
        EXPECT_EQ(collect_leftover_children(), std::vector<pid_t>{});
    }
}

// A descriptor that plugin_scan_all inherited without close-on-exec is not
// handed on to the scanners.
TEST_F(Processes, InheritedDescriptorsStayWithTheRun)
{
    const int inherited = ::open("/dev/null", O_RDONLY);  // deliberately without O_CLOEXEC
    ASSERT_GE(inherited, 3);
    const std::string probe = "fd-" + std::to_string(inherited);
    const auto result = run_scan_all({"--scanner", FAKE_SCANNER_PATH, "--", probe});
    ::close(inherited);
    EXPECT_EQ(result.out, "{\"path\":\"" + probe
                              + R"(","status":"no-audio-classes","plugins":[],"exit":0,"signal":null,"diagnostics":"","sandbox":true,"sandbox_refused":[],"cached":false})"
                              + "\n");
}

// The reader is gone before the first line. The hanging module's limit is far
// away: the run must end on the broken pipe, not on the limit (the harness
// would kill it after 20 s and report SIGKILL).
TEST_F(Processes, BrokenOutputPipeEndsTheRun)
{
    test_support::ProcessOptions options;
    options.argv = {PLUGIN_SCAN_ALL_PATH, "--timeout", "600", fixture("basic"), fixture("entry_hangs")};
    options.close_stdout_read_end = true;
    options.timeout_seconds = 20;
    const auto result = test_support::run_process(options);
    EXPECT_EQ(result.signal, 0);
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_NE(result.err.find("stdout: Broken pipe"), std::string::npos) << result.err;
    EXPECT_EQ(collect_leftover_children(), std::vector<pid_t>{});
}

// How a hand-started run begins: where its stdout goes (-1: /dev/null),
// which of its descriptors 0 to 2 are closed, which signals it inherits as
// ignored.
struct RunSetup
{
    int stdout_fd = -1;
    std::vector<int> closed_fds;
    std::vector<int> ignored_signals;
};

// plugin_scan_all started by hand, so that it can be signalled while it runs.
class StartedRun
{
public:
    explicit StartedRun(const std::vector<std::string>& args, const RunSetup& setup = {})
        : stderr_file_(temp_name())
    {
        std::vector<std::string> argv = {PLUGIN_SCAN_ALL_PATH};
        argv.insert(argv.end(), args.begin(), args.end());
        test_support::SpawnActions actions;
        if (setup.stdout_fd >= 0)
            actions.dup_to(setup.stdout_fd, 1);
        else
            actions.open(1, "/dev/null", O_WRONLY);
        actions.open(2, stderr_file_, O_WRONLY | O_CREAT | O_TRUNC);
        for (const int fd : setup.closed_fds)
            actions.close(fd);
        // An ignored disposition is what exec keeps: set here for the spawn only.
        std::vector<std::pair<int, struct sigaction>> saved;
        for (const int signal : setup.ignored_signals) {
            struct sigaction ignore{}, old{};
            ignore.sa_handler = SIG_IGN;
            ::sigaction(signal, &ignore, &old);
            saved.emplace_back(signal, old);
        }
        int error = 0;
        pid_ = test_support::spawn_process(argv, actions, &error);
        EXPECT_EQ(error, 0);
        for (const auto& [signal, old] : saved)
            ::sigaction(signal, &old, nullptr);
    }
    ~StartedRun()
    {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        ::unlink(stderr_file_.c_str());
    }

    // Waits until plugin_scan_all has `count` scanner children that run
    // `module` (exec done); false when that does not happen within a generous while.
    bool wait_for_scanners(const std::string& module, std::size_t count) const
    {
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < give_up) {
            if (scanners_running(module) >= count)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    void signal(int signal) const { ::kill(pid_, signal); }

    // Waits until the run has gone to sleep, as seen in /proc (state S, 20
    // looks in a row). False when that does not happen within a generous while.
    bool wait_until_asleep() const
    {
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        int asleep = 0;
        while (std::chrono::steady_clock::now() < give_up && asleep < 20) {
            const std::string stat = read_file("/proc/" + std::to_string(pid_) + "/stat");
            const std::size_t close = stat.rfind(')');
            asleep = (close != std::string::npos && stat.compare(close, 4, ") S ") == 0) ? asleep + 1 : 0;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return asleep >= 20;
    }

    // Waits for the end; the wait status, and the run's resource use when
    // `usage` is given.
    int wait(rusage* usage = nullptr)
    {
        int status = 0;
        rusage ignored{};
        ::wait4(pid_, &status, 0, usage ? usage : &ignored);
        pid_ = -1;
        return status;
    }

    // The run's children now: its scanners.
    std::vector<pid_t> children() const { return children_of(pid_); }

    std::string err() const
    {
        return read_file(stderr_file_);
    }

private:
    static std::string temp_name()
    {
        // Not in /tmp, where other tests look for files that runs leave behind.
        return std::string(SCAN_ALL_TEST_WORK_DIR) + "/stderr." + std::to_string(::getpid());
    }

    std::size_t scanners_running(const std::string& module) const
    {
        std::size_t count = 0;
        for (const pid_t child : children_of(pid_)) {
            const std::string cmdline = read_file("/proc/" + std::to_string(child) + "/cmdline");
            // Not a child that is still a copy of plugin_scan_all, before its exec.
            if (cmdline.find(module) != std::string::npos && cmdline.rfind(PLUGIN_SCAN_ALL_PATH, 0) != 0)
                ++count;
        }
        return count;
    }

    static std::vector<pid_t> children_of(pid_t parent)
    {
        std::vector<pid_t> children;
        std::istringstream list(read_file("/proc/" + std::to_string(parent) + "/task/" + std::to_string(parent)
                                          + "/children"));
        for (pid_t child; list >> child;)
            children.push_back(child);
        return children;
    }

    std::string stderr_file_;
    pid_t pid_ = -1;
};

// Every signal whose default would end the process ends the run as SIGTERM
// does, with the scans killed first.
TEST_F(Processes, TerminationSignalKillsTheScansAndEndsTheRun)
{
    for (const int signal : {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGUSR1, SIGALRM, SIGRTMIN + 1}) {
        SCOPED_TRACE(signal);
        const std::string hang = fixture("entry_hangs");
        StartedRun run({"--timeout", "600", "--jobs", "3", hang, fixture("basic"), hang, hang});
        ASSERT_TRUE(run.wait_for_scanners(hang, 2));
        run.signal(signal);
        const int status = run.wait();
        ASSERT_TRUE(WIFEXITED(status)) << status;
        EXPECT_EQ(WEXITSTATUS(status), 128 + signal);
        const std::string name = signal == SIGRTMIN + 1 ? "SIGRTMIN+1" : std::string("SIG") + sigabbrev_np(signal);
        EXPECT_NE(run.err().find("plugin_scan_all: interrupted by " + name + ": scanned "), std::string::npos)
            << run.err();
        EXPECT_EQ(collect_leftover_children(), std::vector<pid_t>{});
    }
}

// Under nohup (SIGHUP ignored) or in a background job (SIGINT ignored) the
// signal stays ignored: the run carries on to its end.
TEST_F(Processes, SignalsIgnoredAtStartStayIgnored)
{
    for (const int signal : {SIGHUP, SIGINT}) {
        SCOPED_TRACE(signal);
        const std::string hang = fixture("entry_hangs");
        const std::string out_file = std::string(SCAN_ALL_TEST_WORK_DIR) + "/ignored.out";
        const int out = ::open(out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ASSERT_GE(out, 0);
        StartedRun run({"--timeout", "2", hang, fixture("basic")}, {out, {}, {signal}});
        ::close(out);
        ASSERT_TRUE(run.wait_for_scanners(hang, 1));
        run.signal(signal);
        const int status = run.wait();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << run.err();
        EXPECT_EQ(lines_of(read_file(out_file)).size(), 2u);
        ::unlink(out_file.c_str());
        EXPECT_EQ(collect_leftover_children(), std::vector<pid_t>{});
    }
}

// Started with 0, 1 or 2 closed: the descriptors that the run opens never
// stand in for them. A closed stdout is an error at once, not a wait for ever.
TEST_F(Processes, ClosedStandardDescriptors)
{
    const std::string out_file = std::string(SCAN_ALL_TEST_WORK_DIR) + "/closed.out";
    for (const int closed : {0, 2}) {
        SCOPED_TRACE(closed);
        const int out = ::open(out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ASSERT_GE(out, 0);
        StartedRun run({fixture("basic"), fixture("entry_segfault")}, {out, {closed}, {}});
        ::close(out);
        const int status = run.wait();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        const std::vector<std::string> lines = lines_of(read_file(out_file));
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_NE(lines[0].find("\"status\":\"ok\""), std::string::npos) << lines[0];
        EXPECT_NE(lines[1].find("\"status\":\"crashed\""), std::string::npos) << lines[1];
    }
    ::unlink(out_file.c_str());
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--timeout", "600", fixture("entry_hangs")}, {"--help"}}) {
        SCOPED_TRACE(args.back());
        StartedRun run(args, {-1, {1}, {}});
        const int status = run.wait();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
        EXPECT_EQ(run.err(), "plugin_scan_all: stdout: Bad file descriptor\n");
    }
    EXPECT_EQ(collect_leftover_children(), std::vector<pid_t>{});
}

// The reader of the output stops reading but keeps the pipe open, and a line
// larger than the pipe holds is waiting: the run must still see SIGTERM.
TEST_F(Processes, TerminationSignalEndsARunThatWaitsForItsReader)
{
    int pipe_ends[2];
    ASSERT_EQ(::pipe2(pipe_ends, O_CLOEXEC), 0);
    StartedRun run({"--timeout", "600", "--scanner", FAKE_SCANNER_PATH, "--", "chatty", "chatty", "chatty"},
                   {pipe_ends[1], {}, {}});
    ::close(pipe_ends[1]);
    ASSERT_TRUE(run.wait_until_asleep());
    run.signal(SIGTERM);
    const int status = run.wait();
    ::close(pipe_ends[0]);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 128 + SIGTERM);
    // The line it had begun could not be finished; it says so.
    EXPECT_NE(run.err().find("plugin_scan_all: stdout: the last line written is incomplete (the reader took nothing "
                             "more)\n"),
              std::string::npos)
        << run.err();
    EXPECT_EQ(collect_leftover_children(), std::vector<pid_t>{});
}

// Waits for `pid`, a child of ours, to end: its wait status, or -1 when it
// is still running after a generous while (then it is killed).
int wait_for_end(pid_t pid)
{
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    int status = 0;
    while (std::chrono::steady_clock::now() < give_up) {
        const pid_t reaped = ::waitpid(pid, &status, WNOHANG);
        if (reaped == pid)
            return status;
        if (reaped < 0)
            return -2;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    return -1;
}

// Reaps every child of ours as it ends, for a generous while: how many were
// still left then (which are killed). A killed sandbox hands us what it had
// started, each of them killed or ending by itself.
std::size_t children_left_after_reaping()
{
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < give_up) {
        const pid_t reaped = ::waitpid(-1, nullptr, WNOHANG);
        if (reaped < 0)
            return 0;
        if (reaped == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return collect_leftover_children().size();
}

// The scans die with the run, also when it is killed by a signal that it
// cannot handle: each sandbox, and with it everything in its namespace.
TEST_F(Processes, ScannersDieWithTheRun)
{
    for (const int signal : {SIGKILL, SIGSEGV}) {
        SCOPED_TRACE(signal);
        const std::string hang = fixture("entry_hangs");
        StartedRun run({"--timeout", "600", "--jobs", "2", hang, hang});
        ASSERT_TRUE(run.wait_for_scanners(hang, 2));
        const std::vector<pid_t> scanners = run.children();
        ASSERT_EQ(scanners.size(), 2u);
        run.signal(signal);
        const int status = run.wait();
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
        // Orphaned, the sandboxes came to us, the reaper, and so did what
        // they had started.
        for (const pid_t scanner : scanners) {
            const int end = wait_for_end(scanner);
            EXPECT_TRUE(end >= 0 && WIFSIGNALED(end) && WTERMSIG(end) == SIGKILL) << scanner << ": " << end;
        }
        EXPECT_EQ(children_left_after_reaping(), 0u);
    }
}

// Live processes named `name` (their comm) that a scan of `module` started.
std::vector<pid_t> processes_of(const std::string& module, const std::string& name)
{
    std::vector<pid_t> found;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string pid = entry.path().filename().string();
        if (!std::isdigit(static_cast<unsigned char>(pid[0])))
            continue;
        const std::string stat = read_file("/proc/" + pid + "/stat");
        const std::size_t close = stat.rfind(')');
        if (read_file("/proc/" + pid + "/comm") != name + "\n" || close == std::string::npos
            || stat.compare(close, 4, ") Z ") == 0)
            continue;
        if (read_file("/proc/" + pid + "/cmdline").find(module) != std::string::npos)
            found.push_back(static_cast<pid_t>(std::stol(pid)));
    }
    return found;
}

// Waits a generous while for `done` to hold; whether it did.
template <typename Condition>
bool eventually(Condition done)
{
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= give_up)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// A module forks a helper that stays in its scanner's process group and
// session, and hangs; the run is killed by SIGKILL, which it cannot handle.
// Without a PID namespace per scan the helper lived on, ours by then as the
// reaper of orphans, while nothing was left to kill it.
TEST_F(Processes, AModulesHelperDiesWithAKilledRun)
{
    if (const int error = sandbox::namespaces_available())
        GTEST_SKIP() << "no namespaces here: " << std::strerror(error);
    const std::string module = scan_all_fixture("leaves_helper");
    StartedRun run({"--timeout", "600", module});
    ASSERT_TRUE(eventually([&] { return processes_of(module, "fixture-helper").size() == 1; }));
    run.signal(SIGKILL);
    const int status = run.wait();
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    EXPECT_TRUE(eventually([&] { return processes_of(module, "fixture-helper").empty(); }))
        << "the module's helper outlived the run";
    EXPECT_EQ(children_left_after_reaping(), 0u);
}

// A scanner that moved into its parent's process group, out of the group
// that is killed at the deadline, is killed all the same, and the run ends.
TEST_F(Processes, ATimedOutScannerOutOfItsGroupIsKilled)
{
    const auto result = run_scan_all({"--timeout", "1", scan_all_fixture("leaves_group"), fixture("basic")}, 20);
    EXPECT_EQ(result.signal, 0);
    EXPECT_EQ(result.exit_status, 0) << result.err;
    const std::vector<std::string> lines = lines_of(result.out);
    ASSERT_EQ(lines.size(), 2u) << result.out;
    EXPECT_NE(lines[0].find(R"("status":"timeout","plugins":[],"exit":null,"signal":"SIGKILL")"), std::string::npos)
        << lines[0];
    EXPECT_NE(lines[1].find(R"("status":"ok")"), std::string::npos) << lines[1];
    EXPECT_EQ(collect_leftover_children(), std::vector<pid_t>{});
}

// A module leaves a chain of processes that fork and exit, each in a new
// session. Left to itself the chain reaches its generation limit within a
// second or two and leaves a marker file; killed as soon as its scan ends, it
// never does, and the run ends. The harness bounds it as well: RLIMIT_NPROC
// (for a user other than root) and the kill of what is left.
TEST_F(Processes, AReforkingDescendantIsStopped)
{
    const std::string marker = std::string(SCAN_ALL_TEST_WORK_DIR) + "/chain-reached-its-limit";
    ::unlink(marker.c_str());
    ::setenv("FIXTURE_REFORK_MARKER", marker.c_str(), 1);
    // Room for 256 more processes than the whole machine runs now.
    std::size_t processes = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc"))
        processes += std::isdigit(static_cast<unsigned char>(entry.path().filename().string()[0])) ? 1 : 0;
    test_support::ProcessOptions options;
    options.argv = {"/bin/bash", "-c", "ulimit -u " + std::to_string(processes + 256) + " && exec \"$@\"", "bash",
                    PLUGIN_SCAN_ALL_PATH, scan_all_fixture("reforks"), fixture("basic"), scan_all_fixture("reforks")};
    options.timeout_seconds = 20;
    const auto result = test_support::run_process(options);
    ::unsetenv("FIXTURE_REFORK_MARKER");
    EXPECT_EQ(result.signal, 0);
    EXPECT_EQ(result.exit_status, 0) << result.err;
    const std::vector<std::string> lines = lines_of(result.out);
    ASSERT_EQ(lines.size(), 3u) << result.out;
    for (const std::string& line : lines)
        EXPECT_NE(line.find(R"("status":"ok")"), std::string::npos) << line;
    EXPECT_EQ(collect_leftover_children(), std::vector<pid_t>{});
    EXPECT_NE(::access(marker.c_str(), F_OK), 0) << "the chain ran to its end";
    ::unlink(marker.c_str());
}

// SIGTERM while a line of a megabyte is being written to a slow reader: the
// line is finished, and the output ends with it.
TEST_F(Processes, AStoppedRunEndsWithAWholeLine)
{
    int pipe_ends[2];
    ASSERT_EQ(::pipe2(pipe_ends, O_CLOEXEC), 0);
    StartedRun run({"--timeout", "600", "--scanner", FAKE_SCANNER_PATH, "--", "big-report", "hang"},
                   {pipe_ends[1], {}, {}});
    ::close(pipe_ends[1]);
    std::string out;
    char buffer[4096];
    ssize_t n;
    while (out.size() < 65536 && (n = ::read(pipe_ends[0], buffer, sizeof buffer)) > 0)
        out.append(buffer, static_cast<std::size_t>(n));
    run.signal(SIGTERM);
    while ((n = ::read(pipe_ends[0], buffer, sizeof buffer)) > 0)
        out.append(buffer, static_cast<std::size_t>(n));
    ::close(pipe_ends[0]);
    const int status = run.wait();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 128 + SIGTERM) << status;
    const std::vector<std::string> lines = lines_of(out);
    ASSERT_EQ(lines.size(), 1u);
    const nlohmann::json line = nlohmann::json::parse(lines[0]);
    EXPECT_EQ(line["path"], "big-report");
    EXPECT_EQ(line["plugins"][0]["name"].get<std::string>().size(), 1000000u);
    EXPECT_EQ(collect_leftover_children(), std::vector<pid_t>{});
}

// Started with few descriptors and many jobs, the run takes fewer jobs,
// says so, and gives every line.
TEST_F(Processes, JobsAreFittedToTheDescriptorLimit)
{
    std::vector<std::string> argv = {"/bin/sh", "-c", "ulimit -n 32 && exec \"$@\"", "sh", PLUGIN_SCAN_ALL_PATH,
                                     "--jobs", "16"};
    for (int i = 0; i < 20; ++i) {
        argv.push_back(fixture("basic"));
        argv.push_back(fixture("entry_segfault"));
    }
    test_support::ProcessOptions options;
    options.argv = argv;
    options.only_standard_descriptors = true;
    const auto result = test_support::run_process(options);
    EXPECT_EQ(result.exit_status, 0) << result.err;
    EXPECT_EQ(lines_of(result.out).size(), 40u);
    EXPECT_EQ(result.err.rfind("plugin_scan_all: running ", 0), 0u) << result.err;
    EXPECT_NE(result.err.find(" scans at a time instead of 16: the limit of open files (ulimit -n) is 32\n"
                              "plugin_scan_all: scanned 40 of 40 modules: 20 ok, 0 no-audio-classes, 0 failed, "
                              "20 crashed, 0 timeout; 40 sandboxed\n"),
              std::string::npos)
        << result.err;
    EXPECT_EQ(collect_leftover_children(), std::vector<pid_t>{});
}

// Scans whose long lines wait behind a hanging first module: the lines held
// for it stay within a budget, so the run's peak memory does not grow with
// the number of modules behind it. Unbounded, each waiting line of about
// 6 MiB was held twice: these 100 took over 1.2 GB. The bound leaves room for
// a sanitizer's own (its quarantine keeps freed memory resident). The time
// limit is what the hanging module costs; it is long enough that none of the
// 100 others reaches it on a busy machine under a sanitizer.
TEST_F(Processes, LinesHeldForAnEarlierModuleAreBounded)
{
    std::vector<std::string> args = {"--timeout", "10", "--jobs", "8", "--scanner", FAKE_SCANNER_PATH, "--", "hang"};
    for (int i = 0; i < 100; ++i)
        args.push_back("control-flood");
    StartedRun run(args);
    rusage usage{};
    const int status = run.wait(&usage);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_NE(run.err().find("scanned 101 of 101 modules: 0 ok, 100 no-audio-classes, 0 failed, 0 crashed, 1 timeout"),
              std::string::npos)
        << run.err();
    EXPECT_LT(usage.ru_maxrss, 512 * 1024) << "peak resident KiB";
    EXPECT_EQ(collect_leftover_children(), std::vector<pid_t>{});
}

}  // namespace
}  // namespace scan_all_test
