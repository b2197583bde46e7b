// SPDX-License-Identifier: GPL-3.0-or-later
// The progress line appears only when stderr is a terminal; the summary
// always ends the run's stderr.
#include "tests/scan_all/scan_all_run.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

namespace scan_all_test {
namespace {

// Runs plugin_scan_all with stderr on a new terminal; what it wrote there.
std::string stderr_on_terminal(std::vector<std::string> args)
{
    let_segfaults_kill();
    int controller = -1, terminal = -1;
    if (::openpty(&controller, &terminal, nullptr, nullptr, nullptr) != 0)
        return "openpty failed";
    args.insert(args.begin(), PLUGIN_SCAN_ALL_PATH);
    int error = 0;
    pid_t pid = -1;
    {
        test_support::SpawnActions actions;
        actions.open(1, "/dev/null", O_WRONLY);
        actions.dup_to(terminal, 2);
        actions.close(terminal);
        actions.close(controller);
        pid = test_support::spawn_process(args, actions, &error);
    }
    ::close(terminal);
    std::string text;
    if (error == 0) {
        char buffer[4096];
        ssize_t n;
        // Read while it runs: EIO once the last holder of the terminal is gone.
        while ((n = ::read(controller, buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR)) {
            if (n > 0)
                text.append(buffer, static_cast<std::size_t>(n));
        }
        ::waitpid(pid, nullptr, 0);
    }
    ::close(controller);
    return text;
}

TEST(Progress, OnATerminalALineIsRedrawnAndClearedBeforeTheSummary)
{
    const std::string text = stderr_on_terminal(
        {"--jobs", "1", "--timeout", "1", fixture("entry_segfault"), fixture("entry_hangs"), fixture("basic")});
    const std::string clear = "\r\x1b[K";
    for (const std::string& expected :
         {clear + "[0/3] 0 crashed, 0 timed out: " + fixture("entry_segfault"),
          clear + "[1/3] 1 crashed, 0 timed out: " + fixture("entry_hangs"),
          clear + "[2/3] 1 crashed, 1 timed out: " + fixture("basic"),
          clear + "[3/3] 1 crashed, 1 timed out" + clear})
        EXPECT_NE(text.find(expected), std::string::npos) << expected << "\nin: " << text;
    // The terminal turns "\n" into "\r\n". The problems named come last.
    const std::string summary =
        "plugin_scan_all: scanned 3 of 3 modules: 1 ok, 0 no-audio-classes, 0 failed, 1 crashed, 1 timeout; "
        "3 sandboxed\r\n"
        "plugin_scan_all: problem: '" + fixture("entry_segfault") + "' (crashed, SIGSEGV)\r\n"
        "plugin_scan_all: problem: '" + fixture("entry_hangs") + "' (timeout)\r\n";
    ASSERT_GE(text.size(), summary.size());
    EXPECT_EQ(text.substr(text.size() - summary.size()), summary);
}

// A bundle named to set the window title and clear the screen is shown
// escaped; no escape sequence of its name reaches the terminal.
TEST(Progress, PathsAreShownWithTheirControlCharactersEscaped)
{
    // A file, which is scanned (and is no bundle): the summary names it too.
    const std::string path = std::string(SCAN_ALL_TEST_WORK_DIR) + "/\x1b]0;owned\x07\x1b[2J.vst3";
    std::ofstream(path).put('\n');
    const std::string text = stderr_on_terminal({"--jobs", "1", path});
    std::remove(path.c_str());
    EXPECT_NE(text.find("plugin_scan_all: problem: '" + std::string(SCAN_ALL_TEST_WORK_DIR)
                        + "/\\x1B]0;owned\\x07\\x1B[2J.vst3' (failed, is not a module directory.)"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("[0/1] 0 crashed, 0 timed out: " + std::string(SCAN_ALL_TEST_WORK_DIR)
                        + "/\\x1B]0;owned\\x07\\x1B[2J.vst3"),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find("\x1b]"), std::string::npos) << text;
    EXPECT_EQ(text.find("\x1b[2J"), std::string::npos) << text;
    EXPECT_EQ(text.find('\x07'), std::string::npos) << text;
}

TEST(Progress, NotATerminalGetsOnlyTheSummary)
{
    const auto result = run_scan_all({"--jobs", "1", fixture("basic"), fixture("empty_factory")});
    EXPECT_EQ(result.err,
              "plugin_scan_all: scanned 2 of 2 modules: 1 ok, 1 no-audio-classes, 0 failed, 0 crashed, 0 timeout; "
              "2 sandboxed\n");
}

}  // namespace
}  // namespace scan_all_test
