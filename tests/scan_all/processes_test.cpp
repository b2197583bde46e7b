// Nothing that a run starts outlives it: not on a normal end, not when the
// reader of its output goes away, not on SIGTERM or SIGINT.
#include "scan_all_run.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <sstream>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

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
                              + R"(","status":"no-audio-classes","plugins":[],"exit":0,"signal":null,"diagnostics":""})"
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
        std::vector<char*> pointers;
        for (std::string& arg : argv)
            pointers.push_back(arg.data());
        pointers.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        if (setup.stdout_fd >= 0)
            posix_spawn_file_actions_adddup2(&actions, setup.stdout_fd, 1);
        else
            posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, stderr_file_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        for (const int fd : setup.closed_fds)
            posix_spawn_file_actions_addclose(&actions, fd);
        // An ignored disposition is what exec keeps: set here for the spawn only.
        std::vector<std::pair<int, struct sigaction>> saved;
        for (const int signal : setup.ignored_signals) {
            struct sigaction ignore{}, old{};
            ignore.sa_handler = SIG_IGN;
            ::sigaction(signal, &ignore, &old);
            saved.emplace_back(signal, old);
        }
        EXPECT_EQ(posix_spawn(&pid_, pointers[0], &actions, nullptr, pointers.data(), environ), 0);
        for (const auto& [signal, old] : saved)
            ::sigaction(signal, &old, nullptr);
        posix_spawn_file_actions_destroy(&actions);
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
    // `module`; false when that does not happen within a generous while.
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

    // Waits for the end; the wait status.
    int wait()
    {
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        return status;
    }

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
            if (cmdline.find(module) != std::string::npos)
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
    EXPECT_EQ(collect_leftover_children(), std::vector<pid_t>{});
}

}  // namespace
}  // namespace scan_all_test
