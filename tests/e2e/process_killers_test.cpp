// SPDX-License-Identifier: GPL-3.0-or-later
// Modules run inside the scanner's process, so a module that crashes or never
// returns takes the scanner with it. What a host sees: death by the signal
// with nothing on stdout, or a process that does not end until the host
// kills it (the host needs its own timeout).
#include "tests/e2e/scanner_run.h"

#include <csignal>
#include <map>
#include <gtest/gtest.h>

namespace e2e {
namespace {

// The environment with AddressSanitizer told to leave SIGSEGV alone, so that
// a sanitizer build dies of the signal as a plain build does.
std::map<std::string, std::string> environment_without_segv_handler()
{
    std::map<std::string, std::string> env = test_support::current_environment();
    std::string& asan = env["ASAN_OPTIONS"];
    asan += (asan.empty() ? "" : ":") + std::string("handle_segv=0");
    return env;
}

TEST(ProcessKillers, CrashInEntryIsDeathBySignalWithNoReport)
{
    test_support::ProcessOptions options;
    options.argv = {PLUGIN_SCANNER_PATH, fixture_bundle("entry_segfault")};
    options.env = environment_without_segv_handler();
    const auto result = test_support::run_process(options);
    EXPECT_EQ(result.signal, SIGSEGV);
    EXPECT_EQ(result.exit_status, -1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "");
}

TEST(ProcessKillers, HangInEntryRunsUntilTheHostKillsIt)
{
    test_support::ProcessOptions options;
    options.argv = {PLUGIN_SCANNER_PATH, fixture_bundle("entry_hangs")};
    options.timeout_seconds = 10;  // ample to reach ModuleEntry on a loaded machine
    const auto result = test_support::run_process(options);
    // Still running at the deadline: the runner killed it. The module's own
    // line shows that it was inside ModuleEntry.
    EXPECT_EQ(result.signal, SIGKILL);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "fixture: ModuleEntry never returns\n");
}

// The module's exit function runs where nothing can unwind (the release of
// the module, a destructor): a throw from it, or a pthread_exit, ends the
// scanner by std::terminate, never with a status 0.
class ExitFunctionUnwinds : public testing::TestWithParam<const char*>
{
};

TEST_P(ExitFunctionUnwinds, IsDeathBySigabrtWithNoReport)
{
    const auto result = scan({fixture_bundle(GetParam())});
    EXPECT_EQ(result.signal, SIGABRT);
    EXPECT_EQ(result.exit_status, -1);
    EXPECT_EQ(result.out, "");
    EXPECT_NE(result.err.find("terminate called"), std::string::npos) << result.err;
}

INSTANTIATE_TEST_SUITE_P(Fixtures, ExitFunctionUnwinds, testing::Values("exit_throws", "exit_thread_exits"),
                         [](const testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

}  // namespace
}  // namespace e2e
