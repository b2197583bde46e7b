// SPDX-License-Identifier: GPL-3.0-or-later
// plugin_sandbox as a host runs it around plugin_scanner: the scanner's end
// handed on unchanged, nothing of the outside visible in its /proc, and its
// own failures told apart by their statuses and lines.
#include "sandbox/namespaces.h"
#include "tests/support/process.h"
#include "tests/support/record_pipe.h"
#include "tests/support/temp_dir.h"

#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string scan_all_fixture(const std::string& name)
{
    return std::string(SCAN_ALL_FIXTURES_DIR) + "/" + name + ".vst3";
}

test_support::ProcessResult run(const std::vector<std::string>& argv)
{
    test_support::ProcessOptions options;
    options.argv = argv;
    return test_support::run_process(options);
}

test_support::ProcessResult run_sandboxed(const std::vector<std::string>& argv)
{
    std::vector<std::string> command = {PLUGIN_SANDBOX_PATH, "--"};
    command.insert(command.end(), argv.begin(), argv.end());
    return run(command);
}

std::string read_core_pattern()
{
    std::ifstream file("/proc/sys/kernel/core_pattern");
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// Tests that need the namespaces skip where the system gives none.
#define SKIP_WITHOUT_NAMESPACES()                                                                            \
    if (const int error = sandbox::namespaces_available())                                                   \
    GTEST_SKIP() << "no namespaces here: " << std::strerror(error)

// A module that ends its own process, by a signal or a status of its choice,
// ends the scanner so through plugin_sandbox as well: a PID namespace's first
// process would ignore the signals, which is why the scanner is its second.
TEST(Sandbox, TheScannersEndIsHandedOnUnchanged)
{
    SKIP_WITHOUT_NAMESPACES();
    struct Case
    {
        std::string module;
        int exit_status;  // -1: killed by `signal`
        int signal;
    };
    const std::vector<Case> cases = {
        {"ends_raise_sigterm", -1, SIGTERM}, {"ends_kill_sigusr1", -1, SIGUSR1}, {"ends_kill_sigkill", -1, SIGKILL},
        {"ends_abort", -1, SIGABRT},         {"ends_exit_7", 7, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.module);
        const std::string module = scan_all_fixture(c.module);
        const test_support::ProcessResult direct = run({PLUGIN_SCANNER_PATH, module});
        const test_support::ProcessResult contained = run_sandboxed({PLUGIN_SCANNER_PATH, module});
        EXPECT_EQ(direct.exit_status, c.exit_status);
        EXPECT_EQ(direct.signal, c.signal);
        EXPECT_EQ(contained.exit_status, direct.exit_status);
        EXPECT_EQ(contained.signal, direct.signal);
        EXPECT_EQ(contained.out, direct.out);
        EXPECT_EQ(contained.err, direct.err);
    }
    // A whole scan: its report and status 0.
    const std::string basic = std::string(FIXTURE_MODULES_DIR) + "/basic.vst3";
    const test_support::ProcessResult direct = run({PLUGIN_SCANNER_PATH, basic});
    const test_support::ProcessResult contained = run_sandboxed({PLUGIN_SCANNER_PATH, basic});
    EXPECT_EQ(contained.exit_status, 0);
    EXPECT_EQ(contained.out, direct.out);
    EXPECT_NE(contained.out.find("\"Basic Audio\""), std::string::npos) << contained.out;
}

// The program's death by a signal that dumps core is handed on without a
// core of plugin_sandbox's own: where the system writes cores as files in the
// current folder, a sandbox allowed to dump (and a program that may not) leaves
// none. Checked both ways: the same program run without the sandbox, and
// allowed to dump, leaves one, so the check can see a core.
TEST(Sandbox, ADeathBySignalLeavesNoCoreOfItsOwn)
{
    SKIP_WITHOUT_NAMESPACES();
    if (read_core_pattern() != "core\n")
        GTEST_SKIP() << "cores are not written as files named core here";
    const auto cores_in = [](const std::filesystem::path& folder) {
        std::size_t count = 0;
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            count += entry.path().filename().string().rfind("core", 0) == 0 ? 1 : 0;
        return count;
    };
    const auto run_in = [](const std::filesystem::path& folder, const std::string& script) {
        test_support::ProcessOptions options;
        options.argv = {"/bin/sh", "-c", script, "sh", PLUGIN_SANDBOX_PATH};
        options.working_directory = folder.string();
        return test_support::run_process(options);
    };
    const test_support::TempDir sandboxed("plugin_sandbox_core.");
    const test_support::ProcessResult result =
        run_in(sandboxed.path(), "ulimit -c unlimited && exec \"$1\" -- /bin/sh -c 'ulimit -c 0; kill -SEGV $$'");
    EXPECT_EQ(result.signal, SIGSEGV);
    EXPECT_EQ(cores_in(sandboxed.path()), 0u);
    const test_support::TempDir plain("plugin_sandbox_core.");
    const test_support::ProcessResult dumped =
        run_in(plain.path(), "ulimit -c unlimited && exec /bin/sh -c 'kill -SEGV $$'");
    EXPECT_EQ(dumped.signal, SIGSEGV);
    EXPECT_EQ(cores_in(plain.path()), 1u) << "no core seen where one was to be written";
}

// Inside, /proc shows the namespace's processes only: the first one (ours),
// and the program; the program's parent is outside, so getppid() gives 0.
TEST(Sandbox, ItsProcShowsOnlyItsOwnProcesses)
{
    SKIP_WITHOUT_NAMESPACES();
    const test_support::ProcessResult result = run_sandboxed(
        {"/bin/sh", "-c", "echo $$ $PPID; cd /proc && for p in [0-9]*; do echo \"$p $(cat $p/comm)\"; done"});
    ASSERT_EQ(result.exit_status, 0) << result.err;
    std::istringstream lines(result.out);
    std::string line;
    std::getline(lines, line);
    EXPECT_EQ(line, "2 0");
    // The glob is expanded before the loop starts anything: 1, the first
    // process (ours), and 2, the shell.
    std::set<std::string> seen;
    while (std::getline(lines, line))
        seen.insert(line);
    EXPECT_EQ(seen, (std::set<std::string>{"1 plugin_sandbox", "2 sh"})) << result.out;
}

// With --sandbox the scan runs under the scan sandbox's policy as well: the
// policy's own tests try every refused thing; these show that plugin_sandbox
// applies it, after its private /proc (whose files the policy's rules name),
// and that the module managed each thing without it.
TEST(Sandbox, WithSandboxTheScanRunsUnderThePolicy)
{
    SKIP_WITHOUT_NAMESPACES();
    const test_support::TempDir folder("plugin_sandbox_policy.");
    std::filesystem::permissions(folder.path(), std::filesystem::perms::owner_all | std::filesystem::perms::group_read
                                                    | std::filesystem::perms::group_exec | std::filesystem::perms::others_read
                                                    | std::filesystem::perms::others_exec);
    const std::filesystem::path bundle = folder.path() / "sandbox_attempt.vst3";
    std::filesystem::copy(std::string(SANDBOX_FIXTURES_DIR) + "/sandbox_attempt.vst3", bundle,
                          std::filesystem::copy_options::recursive);
    std::filesystem::create_directories(bundle / "Contents" / "Resources");
    const std::string planted = (folder.path() / "planted").string();
    struct Case
    {
        std::string attempt, sandboxed, plain;
    };
    const std::vector<Case> cases = {
        // The folder is in the scan's root, read-only; the file is not.
        {"write " + planted, "refused:EROFS", "wrote"},
        {"read /etc/shadow", "refused:ENOENT", "read:"},
        {"variable SSH_AUTH_SOCK", "unset", "set"},
        {"settings", "kept", "no XDG_CONFIG_HOME"},
        {"system", "kept", "kept"},
    };
    ::setenv("SSH_AUTH_SOCK", "/nonexistent/agent", 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attempt);
        std::ofstream(bundle / "Contents" / "Resources" / "attempt") << c.attempt << '\n';
        for (const bool sandboxed : {true, false}) {
            std::vector<std::string> argv = {PLUGIN_SANDBOX_PATH, "--", PLUGIN_SCANNER_PATH, bundle.string()};
            if (sandboxed)
                argv.insert(argv.begin() + 1, {"--sandbox", bundle.string()});
            const test_support::ProcessResult result = run(argv);
            EXPECT_EQ(result.exit_status, 0) << result.err;
            EXPECT_EQ(result.err, "");
            const std::string& expected = sandboxed ? c.sandboxed : c.plain;
            EXPECT_NE(result.out.find("\"name\":\"" + expected), std::string::npos) << result.out;
        }
        if (c.attempt.rfind("write ", 0) == 0) {
            EXPECT_TRUE(std::filesystem::exists(planted)) << "the unsandboxed write went nowhere";
            std::filesystem::remove(planted);
        }
    }
    ::unsetenv("SSH_AUTH_SOCK");
}

// Its own failures: a status of env(1)'s kind and one line each.
TEST(Sandbox, OwnFailuresGiveALineAndAStatus)
{
    SKIP_WITHOUT_NAMESPACES();
    struct Case
    {
        std::vector<std::string> args;
        int exit_status;
        std::string err;
    };
    const std::vector<Case> cases = {
        {{}, 125, "plugin_sandbox: no program given; usage: plugin_sandbox [options] [--] PROGRAM [ARG ...]\n"},
        {{"--bogus", "true"}, 125, "plugin_sandbox: unknown option '--bogus'; see plugin_sandbox --help\n"},
        {{"--report-fd", "1", "true"}, 125, "plugin_sandbox: --report-fd wants an open descriptor above 2, not '1'\n"},
        {{"--pass-fd", "2", "true"}, 125, "plugin_sandbox: --pass-fd wants an open descriptor above 2, not '2'\n"},
        {{"--pass-fd", "1000", "true"}, 125, "plugin_sandbox: --pass-fd wants an open descriptor above 2, not '1000'\n"},
        {{"--", "/nonexistent/scanner"}, 127,
         "plugin_sandbox: cannot run '/nonexistent/scanner': No such file or directory\n"},
        {{"--", "/"}, 126, "plugin_sandbox: cannot run '/': Permission denied\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.empty() ? std::string("(none)") : c.args.front());
        std::vector<std::string> argv = {PLUGIN_SANDBOX_PATH};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const test_support::ProcessResult result = run(argv);
        EXPECT_EQ(result.exit_status, c.exit_status);
        EXPECT_EQ(result.err, c.err);
        EXPECT_EQ(result.out, "");
    }
}

// Under --sandbox the program gets a descriptor of the caller's only when it
// is passed; without --sandbox every one passes, --pass-fd or not. The
// passed one is what a scan's verdict channel goes through.
TEST(Sandbox, APassedDescriptorReachesTheProgramUnderTheSandbox)
{
    SKIP_WITHOUT_NAMESPACES();
    const std::string bundle = std::string(FIXTURE_MODULES_DIR) + "/two_audio.vst3";
    const std::vector<std::string> writes = {"/bin/sh", "-c", "echo five >&5; echo six >&6"};
    for (const bool sandboxed : {true, false}) {
        SCOPED_TRACE(sandboxed ? "--sandbox" : "no --sandbox");
        test_support::RecordPipe five, six;
        std::vector<std::string> argv = {PLUGIN_SANDBOX_PATH, "--pass-fd", "5", "--"};
        if (sandboxed)
            argv.insert(argv.begin() + 1, {"--sandbox", bundle});
        argv.insert(argv.end(), writes.begin(), writes.end());
        const test_support::ProcessResult result = run(six.with_descriptor(6, five.with_descriptor(5, argv)));
        EXPECT_EQ(five.take(), "five\n");
        EXPECT_EQ(six.take(), sandboxed ? "" : "six\n");
        EXPECT_EQ(result.exit_status, sandboxed ? 2 : 0) << result.err;  // the shell's failed redirection
    }

    test_support::RecordPipe verdict;
    const test_support::ProcessResult scan = run(verdict.with_descriptor(
        5, {PLUGIN_SANDBOX_PATH, "--sandbox", bundle, "--pass-fd", "5", "--", PLUGIN_SCAN_MODULE_PATH, "--verdict-fd",
            "5", bundle}));
    EXPECT_EQ(scan.exit_status, 0) << scan.err;
    EXPECT_EQ(scan.err, "");
    EXPECT_NE(scan.out.find("\"First Audio\""), std::string::npos) << scan.out;
    EXPECT_EQ(verdict.take(), "verdict loaded 2\n");
}

// The report descriptor is never the program's, so it cannot be passed.
TEST(Sandbox, TheReportDescriptorCannotBePassed)
{
    SKIP_WITHOUT_NAMESPACES();
    test_support::RecordPipe report;
    const test_support::ProcessResult result =
        run(report.with_descriptor(5, {PLUGIN_SANDBOX_PATH, "--report-fd", "5", "--pass-fd", "5", "--", "true"}));
    EXPECT_EQ(result.exit_status, 125);
    EXPECT_EQ(result.err, "plugin_sandbox: --pass-fd 5 is the report descriptor, which the program never gets\n");
    EXPECT_EQ(report.take(), "");
}

// Where no PID namespace may be made (here: a user namespace whose limit of
// PID namespaces is 0), it says so and fails, unless told to fall back.
TEST(Sandbox, WithoutNamespacesItFailsUnlessToldToFallBack)
{
    SKIP_WITHOUT_NAMESPACES();
    const auto without_namespaces = [](const std::string& args) {
        return run({"/usr/bin/unshare", "--user", "--map-root-user", "/bin/sh", "-c",
                    "echo 0 > /proc/sys/user/max_pid_namespaces && exec " + std::string(PLUGIN_SANDBOX_PATH) + " "
                        + args});
    };
    const test_support::ProcessResult refused = without_namespaces("-- /bin/sh -c 'echo ran'");
    EXPECT_EQ(refused.exit_status, 125);
    EXPECT_EQ(refused.out, "");
    EXPECT_EQ(refused.err, "plugin_sandbox: no namespaces to contain '/bin/sh': No space left on device\n");
    const test_support::ProcessResult fallen_back = without_namespaces("--fallback -- /bin/sh -c 'echo ran; exit 5'");
    EXPECT_EQ(fallen_back.exit_status, 5);
    EXPECT_EQ(fallen_back.out, "ran\n");
    EXPECT_EQ(fallen_back.err,
              "plugin_sandbox: no namespaces to contain '/bin/sh': No space left on device; running it uncontained\n");
}

}  // namespace
