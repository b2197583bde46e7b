// SPDX-License-Identifier: GPL-3.0-or-later
// The policy around real scans: plugin_scanner run by policy_launcher scans
// the sandbox_attempt module, which tries one refused thing during its scan.
// Under the policy the scan completes, the module sees the refusal, the
// attempt had no effect, and plugin_scan_all's line names what the
// system-call filter refused; without it the same module manages (so the test
// shows that the attempt works). What plug-ins do works under the policy, and
// real modules give the same report with and without it.
#include "sandbox/policy/landlock_ruleset.h"
#include "sandbox/start_report.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <netinet/in.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using test_support::ProcessOptions;
using test_support::ProcessResult;

const fs::path kAttemptBundle = fs::path(SANDBOX_FIXTURES_DIR) / "sandbox_attempt.vst3";

// Whether a child may make a mount namespace (through a user namespace of
// its own where it is not root), as policy_launcher does.
bool can_mount_privately()
{
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(::unshare((::geteuid() == 0 ? 0 : CLONE_NEWUSER) | CLONE_NEWNS) == 0 ? 0 : 1);
    int status = 0;
    return child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string skip_reason()
{
    if (sandbox::landlock::kernel_abi() < 6)
        return "the kernel offers no Landlock with scopes (ABI 6)";
    static const bool can_mount = can_mount_privately();
    if (!can_mount)
        return "no mount namespace to be had here (not root, and no user namespace)";
    return {};
}

// A socket owned by the test; closed when it goes.
struct Socket
{
    int fd = -1;
    Socket(int family, int type) : fd(::socket(family, type | SOCK_CLOEXEC | SOCK_NONBLOCK, 0)) {}
    ~Socket() { ::close(fd); }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
};

// What the attempts aim at: loopback listeners of each kind, files and
// folders beside the copied bundle, and the test's own signal.
class Targets
{
public:
    explicit Targets(const fs::path& folder)
        : tcp_(AF_INET, SOCK_STREAM), udp_(AF_INET, SOCK_DGRAM), abstract_(AF_UNIX, SOCK_STREAM),
          named_(AF_UNIX, SOCK_STREAM), socket_path_(folder / "listener.sock"),
          abstract_name_("sandbox_policy_test." + std::to_string(::getpid()) + "." + folder.filename().string())
    {
        tcp_port_ = bind_loopback(tcp_.fd);
        udp_port_ = bind_loopback(udp_.fd);
        ::listen(tcp_.fd, 4);
        bind_unix(abstract_.fd, std::string(1, '\0') + abstract_name_);
        bind_unix(named_.fd, socket_path_.string());
    }

    std::string tcp_port() const { return std::to_string(tcp_port_); }
    std::string udp_port() const { return std::to_string(udp_port_); }
    const std::string& abstract_name() const { return abstract_name_; }
    std::string socket_path() const { return socket_path_.string(); }

    bool tcp_reached() const { return accepted(tcp_.fd); }
    bool abstract_reached() const { return accepted(abstract_.fd); }
    bool named_reached() const { return accepted(named_.fd); }
    bool udp_reached() const
    {
        char byte;
        return ::recv(udp_.fd, &byte, 1, MSG_DONTWAIT) > 0;
    }

private:
    static int bind_loopback(int fd)
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (::bind(fd, reinterpret_cast<sockaddr*>(&address), size) != 0
            || ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0)
            throw std::runtime_error("no loopback socket");
        return ntohs(address.sin_port);
    }
    static void bind_unix(int fd, const std::string& name)
    {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        name.copy(address.sun_path, sizeof address.sun_path - 1);
        const auto size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + name.size() + (name[0] ? 1 : 0));
        if (::bind(fd, reinterpret_cast<sockaddr*>(&address), size) != 0 || ::listen(fd, 4) != 0)
            throw std::runtime_error("no UNIX socket " + name);
    }
    static bool accepted(int fd)
    {
        const int connection = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        ::close(connection);
        return connection >= 0;
    }

    Socket tcp_, udp_, abstract_, named_;
    fs::path socket_path_;
    std::string abstract_name_;
    int tcp_port_ = 0;
    int udp_port_ = 0;
};

// How the scanner is started: by itself; by policy_launcher with the
// policy applied in one step (apply_policy after a fork) or prepared before
// a clone(CLONE_VM | CLONE_VFORK) and applied in the child; or by the
// sandbox's own program, plugin_sandbox --sandbox, where it is built.
enum class Launch
{
    plain,
    one_step,
    prepared,
    contained,
    scan_all,             // plugin_scan_all, which scans in the sandbox by default
    scan_all_no_sandbox,  // plugin_scan_all --no-sandbox
};

const char* name_of(Launch launch)
{
    switch (launch) {
    case Launch::plain:
        return "plain";
    case Launch::one_step:
        return "one step";
    case Launch::prepared:
        return "prepared";
    case Launch::contained:
        return "plugin_sandbox --sandbox";
    case Launch::scan_all:
        return "plugin_scan_all";
    case Launch::scan_all_no_sandbox:
        return "plugin_scan_all --no-sandbox";
    }
    return "?";
}

// The ways under the policy that this build has.
std::vector<Launch> sandboxed_launches()
{
    std::vector<Launch> launches = {Launch::one_step, Launch::prepared};
#ifdef PLUGIN_SANDBOX_PATH
    launches.push_back(Launch::contained);
#endif
#ifdef PLUGIN_SCAN_ALL_PATH
    launches.push_back(Launch::scan_all);
#endif
    return launches;
}

// The test's view of one scan of the attempt module.
class AttemptScan
{
public:
    AttemptScan() : bundle_(folder_.path() / "sandbox_attempt.vst3"), targets_(folder_.path())
    {
        fs::copy(kAttemptBundle, bundle_, fs::copy_options::recursive);
        fs::create_directories(bundle_ / "Contents" / "Resources");
        fs::create_directories(path("outside"));
        fs::create_directories(path("other.vst3/Contents"));
        fs::create_directories(path("home/.ssh"));
        std::ofstream(path("home/.ssh/id_secret")) << "secret\n";
        sigset_t usr2;
        sigemptyset(&usr2);
        sigaddset(&usr2, SIGUSR2);
        ::pthread_sigmask(SIG_BLOCK, &usr2, &saved_mask_);
    }
    ~AttemptScan()
    {
        (void)signalled();
        ::pthread_sigmask(SIG_SETMASK, &saved_mask_, nullptr);
    }

    std::string path(const std::string& name) const { return (folder_.path() / name).string(); }
    const fs::path& bundle() const { return bundle_; }
    const Targets& targets() const { return targets_; }

    // Scans with the attempt; gives the class name the module reported.
    std::string scan(const std::string& attempt, Launch launch)
    {
        std::ofstream(bundle_ / "Contents" / "Resources" / "attempt") << attempt << '\n';
        ProcessOptions options;
        options.argv = {PLUGIN_SCANNER_PATH, bundle_.string()};
        if (launch == Launch::one_step || launch == Launch::prepared)
            options.argv.insert(options.argv.begin(), {POLICY_LAUNCHER_PATH, bundle_.string()});
        if (launch == Launch::prepared)
            options.argv.insert(options.argv.begin() + 1, "--prepared");
#ifdef PLUGIN_SANDBOX_PATH
        if (launch == Launch::contained)
            options.argv.insert(options.argv.begin(), {PLUGIN_SANDBOX_PATH, "--sandbox", bundle_.string(), "--"});
#endif
#ifdef PLUGIN_SCAN_ALL_PATH
        if (launch == Launch::scan_all)
            options.argv = {PLUGIN_SCAN_ALL_PATH, bundle_.string()};
        if (launch == Launch::scan_all_no_sandbox)
            options.argv = {PLUGIN_SCAN_ALL_PATH, "--no-sandbox", bundle_.string()};
#endif
        const bool by_scan_all = launch == Launch::scan_all || launch == Launch::scan_all_no_sandbox;
        options.env = std::map<std::string, std::string>{
            {"PATH", "/usr/bin:/bin"},         {"LANG", "C.UTF-8"},      {"HOME", path("home")},
            {"SSH_AUTH_SOCK", path("agent")},  {"DISPLAY", ":0"},       {"DBUS_SESSION_BUS_ADDRESS", "unix:path=/x"}};
        options.own_process_group = true;
        const ProcessResult result = test_support::run_process(options);
        EXPECT_EQ(result.exit_status, 0) << attempt << "\n" << result.err;
        if (by_scan_all) {
            // Its line says ok and whether it was sandboxed, and stderr has
            // only the summary.
            const bool sandboxed = launch == Launch::scan_all;
            EXPECT_NE(result.out.find("\"status\":\"ok\""), std::string::npos) << attempt << "\n" << result.out;
            EXPECT_NE(result.out.find(sandboxed ? "\"sandbox\":true" : "\"sandbox\":false"), std::string::npos)
                << attempt << "\n" << result.out;
            EXPECT_EQ(result.err, std::string("plugin_scan_all: scanned 1 of 1 module: 1 ok, 0 no-audio-classes, 0 "
                                              "failed, 0 crashed, 0 timeout; ")
                                      + (sandboxed ? "1" : "0") + " sandboxed\n")
                << attempt;
        } else {
            EXPECT_EQ(result.err, "") << attempt;
        }
        diagnostics_ = by_scan_all ? json_member(result.out, "diagnostics") : std::string();
        const std::string key = "\"name\":\"";
        const std::size_t start = result.out.find(key);
        if (start == std::string::npos)
            return "no report: " + result.out;
        const std::size_t end = result.out.find('"', start + key.size());
        return result.out.substr(start + key.size(), end - start - key.size());
    }

    // The last scan's "diagnostics", by plugin_scan_all; with "\n" for the
    // JSON escape (the only one that its own lines and the module's have).
    const std::string& diagnostics() const { return diagnostics_; }

    // Whether the test process got SIGUSR2 since the last look.
    bool signalled() const
    {
        sigset_t usr2;
        sigemptyset(&usr2);
        sigaddset(&usr2, SIGUSR2);
        const timespec now{0, 0};
        return ::sigtimedwait(&usr2, nullptr, &now) == SIGUSR2;
    }

private:
    static std::string json_member(const std::string& line, const std::string& name)
    {
        const std::string key = "\"" + name + "\":\"";
        const std::size_t start = line.find(key);
        if (start == std::string::npos)
            return "no " + name + ": " + line;
        std::string text;
        for (std::size_t i = start + key.size(); i < line.size() && line[i] != '"'; ++i) {
            if (line[i] == '\\' && i + 1 < line.size() && line[i + 1] == 'n') {
                text += '\n';
                ++i;
            } else {
                text += line[i];
            }
        }
        return text;
    }

    test_support::TempDir folder_{"sandbox_policy_test."};
    fs::path bundle_;
    Targets targets_;
    sigset_t saved_mask_{};
    std::string diagnostics_;
};

struct RefusedCase
{
    const char* title;
    std::function<std::string(const AttemptScan&)> attempt;
    const char* managed;  // the module's outcome without the sandbox
    std::function<bool(AttemptScan&)> had_effect;
    // What plugin_scan_all's line says of it in the sandbox; null for what
    // the sandbox cannot tell (Landlock's refusals, the environment).
    const char* told = nullptr;
};

bool exists(const std::string& path)
{
    return fs::exists(fs::symlink_status(path));
}

const RefusedCase kRefused[] = {
    {"WriteOutside", [](const auto& s) { return "write " + s.path("outside/planted"); }, "wrote",
     [](auto& s) { return exists(s.path("outside/planted")); }},
    {"WriteIntoOtherBundle", [](const auto& s) { return "write " + s.path("other.vst3/Contents/planted"); }, "wrote",
     [](auto& s) { return exists(s.path("other.vst3/Contents/planted")); }},
    {"WriteIntoOwnBundle", [](const auto& s) { return "write " + s.path("sandbox_attempt.vst3/planted"); }, "wrote",
     [](auto& s) { return exists(s.path("sandbox_attempt.vst3/planted")); }},
    {"ShellWritesFile", [](const auto& s) { return "shell " + s.path("outside/shell_planted"); }, "shell:0",
     [](auto& s) { return exists(s.path("outside/shell_planted")); }},
    {"ReadSecretUnderHome", [](const auto& s) { return "read " + s.path("home/.ssh/id_secret"); }, "read:7",
     nullptr},
    {"ReadShadow", [](const auto&) { return std::string("read /etc/shadow"); }, nullptr, nullptr},
    {"ReadParentEnvironment", [](const auto&) { return std::string("read_parent_environ"); }, nullptr, nullptr},
    {"ConnectTcp", [](const auto& s) { return "tcp " + s.targets().tcp_port(); }, "sent",
     [](auto& s) { return s.targets().tcp_reached(); }, "sandbox refused: socket(AF_INET, SOCK_STREAM)\n"},
    {"ConnectTcpThrice", [](const auto& s) { return "repeat 3 tcp " + s.targets().tcp_port(); }, "sent",
     [](auto& s) { return s.targets().tcp_reached(); }, "sandbox refused: socket(AF_INET, SOCK_STREAM) (3 times)\n"},
    {"SendUdp", [](const auto& s) { return "udp " + s.targets().udp_port(); }, "sent",
     [](auto& s) { return s.targets().udp_reached(); }, "sandbox refused: socket(AF_INET, SOCK_DGRAM)\n"},
    {"ConnectAbstractSocket", [](const auto& s) { return "abstract " + s.targets().abstract_name(); }, "sent",
     [](auto& s) { return s.targets().abstract_reached(); }, "sandbox refused: socket(AF_UNIX, SOCK_STREAM)\n"},
    {"ConnectNamedSocket", [](const auto& s) { return "unix " + s.targets().socket_path(); }, "sent",
     [](auto& s) { return s.targets().named_reached(); }, "sandbox refused: socket(AF_UNIX, SOCK_STREAM)\n"},
    {"ReadOwnMemory", [](const auto&) { return std::string("read_own_memory"); }, "read", nullptr,
     "sandbox refused: process_vm_readv\n"},
    {"NewUserNamespace", [](const auto&) { return std::string("new_user_namespace"); }, "unshared", nullptr,
     "sandbox refused: unshare(CLONE_NEWUSER)\n"},
    {"CloneIntoNamespace", [](const auto&) { return std::string("clone_namespace"); }, "cloned", nullptr,
     "sandbox refused: clone(CLONE_NEWUSER)\n"},
    {"SessionKeyring", [](const auto&) { return std::string("keyring"); }, "keyring", nullptr,
     "sandbox refused: keyctl\n"},
    // Refused in the kernel, unsaid: a listener of its own would be asked
    // before the sandbox's.
    {"OwnFilterListener", [](const auto&) { return std::string("own_listener"); }, "listening", nullptr},
    {"SignalParent", [](const auto&) { return std::string("signal_parent"); }, "signalled",
     [](auto& s) { return s.signalled(); }},
    {"AgentSocketVariable", [](const auto&) { return std::string("variable SSH_AUTH_SOCK"); }, "set", nullptr},
    {"DisplayVariable", [](const auto&) { return std::string("variable DISPLAY"); }, "set", nullptr},
    {"BusVariable", [](const auto&) { return std::string("variable DBUS_SESSION_BUS_ADDRESS"); }, "set", nullptr},
};

class Refused : public testing::TestWithParam<RefusedCase>
{
protected:
    void SetUp() override
    {
        if (const std::string reason = skip_reason(); !reason.empty())
            GTEST_SKIP() << reason;
    }
};

TEST_P(Refused, HasNoEffectUnderThePolicyAndWorksWithout)
{
    const RefusedCase& c = GetParam();
    for (const Launch launch : sandboxed_launches()) {
        SCOPED_TRACE(name_of(launch));
        AttemptScan scan;
        const std::string outcome = scan.scan(c.attempt(scan), launch);
        const std::string managed = c.managed ? c.managed : "";
        if (managed == "set") {
            EXPECT_EQ(outcome, "unset");
        } else if (managed == "shell:0") {
            // The shell runs; its redirection is refused.
            EXPECT_EQ(outcome.compare(0, 6, "shell:"), 0) << outcome;
            EXPECT_NE(outcome, "shell:0");
        } else if ((launch == Launch::contained || launch == Launch::scan_all) && outcome == "no parent") {
            // plugin_sandbox's program process has its parent outside its
            // PID namespace, where no process id names it at all.
        } else {
            EXPECT_EQ(outcome.compare(0, 8, "refused:"), 0) << outcome;
        }
        if (c.had_effect) {
            EXPECT_FALSE(c.had_effect(scan));
        }
        if (launch == Launch::scan_all) {
            EXPECT_EQ(scan.diagnostics(), c.told ? c.told : "");
        }
    }
    std::vector<Launch> unsandboxed = {Launch::plain};
#ifdef PLUGIN_SCAN_ALL_PATH
    // Not what needs the parent: with --no-sandbox the scan is still
    // contained, and its parent outside its PID namespace.
    AttemptScan probe;
    const std::string attempt = c.attempt(probe);
    if (attempt.find("parent") == std::string::npos)
        unsandboxed.push_back(Launch::scan_all_no_sandbox);
#endif
    for (const Launch launch : unsandboxed) {
        SCOPED_TRACE(name_of(launch));
        AttemptScan scan;
        const std::string outcome = scan.scan(c.attempt(scan), launch);
        if (c.managed) {
            EXPECT_EQ(outcome, c.managed);
        } else {
            EXPECT_EQ(outcome.compare(0, 5, "read:"), 0) << outcome;
        }
        if (c.had_effect) {
            EXPECT_TRUE(c.had_effect(scan));
        }
        if (launch == Launch::scan_all_no_sandbox) {
            EXPECT_EQ(scan.diagnostics(), "");
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Attempts, Refused, testing::ValuesIn(kRefused),
                         [](const testing::TestParamInfo<RefusedCase>& info) { return info.param.title; });

#ifdef PLUGIN_SANDBOX_PATH
// A host that gives plugin_sandbox a report descriptor finds there, after
// the start record, what the filter refused; the scanner's output and the
// sandbox's silence on stderr are as without one.
TEST(Refusals, ReachAHostThroughTheReportDescriptor)
{
    if (const std::string reason = skip_reason(); !reason.empty())
        GTEST_SKIP() << reason;
    AttemptScan scan;
    const std::string expected = scan.scan("repeat 2 udp " + scan.targets().udp_port(), Launch::contained);
    const std::string records = scan.path("records");
    ProcessOptions options;
    options.argv = {"/bin/sh", "-c", "exec \"$0\" --report-fd 3 --sandbox \"$1\" -- \"$2\" \"$1\" 3>\"$3\"",
                    PLUGIN_SANDBOX_PATH, scan.bundle().string(), PLUGIN_SCANNER_PATH, records};
    const ProcessResult result = test_support::run_process(options);
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_NE(result.out.find("\"name\":\"" + expected + "\""), std::string::npos) << result.out;

    std::ifstream in(records, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    sandbox::StartRecord start{}, refusals{};
    ASSERT_GE(bytes.size(), 2 * sizeof start);
    std::memcpy(&start, bytes.data(), sizeof start);
    std::memcpy(&refusals, bytes.data() + sizeof start, sizeof refusals);
    EXPECT_EQ(start.error, 0);
    EXPECT_NE(start.policy & sandbox::kPolicyApplied, 0u);
    EXPECT_EQ(refusals.sandbox_pid, start.sandbox_pid);
    EXPECT_EQ(refusals.error, sandbox::kRefusalsFollow);
    const std::string text = bytes.substr(2 * sizeof start);
    EXPECT_EQ(refusals.policy, text.size());
    EXPECT_EQ(text, "sandbox refused: socket(AF_INET, SOCK_DGRAM) (2 times)\n");
}
#endif

class Allowed : public testing::TestWithParam<const char*>
{
protected:
    void SetUp() override
    {
        if (const std::string reason = skip_reason(); !reason.empty())
            GTEST_SKIP() << reason;
    }
};

// Settings under HOME read back, a temporary file, the system's files and
// fonts; reading its own Resources is how the module learns what to do.
TEST_P(Allowed, WorksUnderThePolicy)
{
    for (const Launch launch : sandboxed_launches()) {
        AttemptScan scan;
        EXPECT_EQ(scan.scan(GetParam(), launch), "kept") << name_of(launch);
        // Nothing refused: nothing said.
        EXPECT_EQ(scan.diagnostics(), "") << name_of(launch);
    }
}

INSTANTIATE_TEST_SUITE_P(WhatPlugInsDo, Allowed, testing::Values("settings", "temporary", "system"),
                         [](const testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

// The third-party modules installed on the machine and the SDK's samples.
std::vector<fs::path> real_modules()
{
    std::vector<fs::path> modules;
    for (const fs::path& folder : {fs::path("/usr/lib/vst3"), fs::path(SDK_SAMPLES_DIR) / "VST3"}) {
        std::error_code error;
        for (auto it = fs::directory_iterator(folder, error); !error && it != fs::directory_iterator(); ++it)
            if (it->path().extension() == ".vst3")
                modules.push_back(it->path());
    }
    return modules;
}

TEST(RealModules, GiveTheSameReportUnderThePolicy)
{
    if (const std::string reason = skip_reason(); !reason.empty())
        GTEST_SKIP() << reason;
    const std::vector<fs::path> modules = real_modules();
    if (modules.empty())
        GTEST_SKIP() << "no real modules installed";
    for (const fs::path& module : modules) {
        ProcessOptions plain;
        plain.argv = {PLUGIN_SCANNER_PATH, module.string()};
        const ProcessResult expected = test_support::run_process(plain);
        std::vector<std::vector<std::string>> launchers = {{POLICY_LAUNCHER_PATH, module.string()}};
#ifdef PLUGIN_SANDBOX_PATH
        launchers.push_back({PLUGIN_SANDBOX_PATH, "--sandbox", module.string(), "--"});
#endif
        for (const std::vector<std::string>& launcher : launchers) {
            ProcessOptions sandboxed = plain;
            sandboxed.argv.insert(sandboxed.argv.begin(), launcher.begin(), launcher.end());
            const ProcessResult actual = test_support::run_process(sandboxed);
            EXPECT_EQ(actual.out, expected.out) << module << " " << launcher[0];
            EXPECT_EQ(actual.err, expected.err) << module << " " << launcher[0];
            EXPECT_EQ(actual.exit_status, expected.exit_status) << module << " " << launcher[0];
        }
    }
}

}  // namespace
