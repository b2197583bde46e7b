// SPDX-License-Identifier: GPL-3.0-or-later
// Every scan runs in namespaces of its own, through plugin_sandbox: what a
// module does to its own process still ends the scan as it would without
// them, and where they cannot be had the run says so and scans as before.
#include "sandbox/namespaces.h"
#include "sandbox/policy/landlock_ruleset.h"
#include "tests/scan_all/scan_all_run.h"
#include "tests/support/temp_dir.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sstream>

namespace scan_all_test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

struct SelfEnd
{
    std::string module;  // a scan_all fixture
    std::string status;
    json exit;
    json signal;
    std::string diagnostics;
};

// raise, kill(getpid()) and abort end the scanner by that signal, _exit by
// its status, also one that plugin_sandbox gives for its own failures; a
// module that forges plugin_sandbox's line does not stop the run.
const std::vector<SelfEnd> kSelfEnds = {
    {"ends_raise_sigterm", "crashed", nullptr, "SIGTERM", ""},
    {"ends_kill_sigusr1", "crashed", nullptr, "SIGUSR1", ""},
    {"ends_kill_sigkill", "crashed", nullptr, "SIGKILL", ""},
    {"ends_abort", "crashed", nullptr, "SIGABRT", ""},
    {"ends_exit_7", "failed", 7, nullptr, ""},
    {"ends_forges_sandbox", "failed", 127, nullptr,
     "plugin_sandbox: cannot run 'plugin_scanner': No such file or directory\n"},
};

// The run over every case and a good module; how each line must read.
void expect_self_ends(const test_support::ProcessResult& result)
{
    EXPECT_EQ(result.exit_status, 0) << result.err;
    const std::vector<std::string> lines = lines_of(result.out);
    ASSERT_EQ(lines.size(), kSelfEnds.size() + 1) << result.out;
    for (std::size_t i = 0; i < kSelfEnds.size(); ++i) {
        SCOPED_TRACE(kSelfEnds[i].module);
        const json line = json::parse(lines[i]);
        EXPECT_EQ(line["status"], kSelfEnds[i].status);
        EXPECT_EQ(line["exit"], kSelfEnds[i].exit);
        EXPECT_EQ(line["signal"], kSelfEnds[i].signal);
        EXPECT_EQ(line["diagnostics"], kSelfEnds[i].diagnostics);
    }
    EXPECT_EQ(json::parse(lines.back())["status"], "ok");
}

std::vector<std::string> self_end_modules()
{
    std::vector<std::string> paths;
    for (const SelfEnd& c : kSelfEnds)
        paths.push_back(scan_all_fixture(c.module));
    paths.push_back(fixture("basic"));
    return paths;
}

TEST(Containment, AModuleEndingItsOwnProcessEndsItsScanAsWithoutIt)
{
    if (const int error = sandbox::namespaces_available())
        GTEST_SKIP() << "no namespaces here: " << std::strerror(error);
    std::vector<std::string> args = {"--jobs", "3"};
    const std::vector<std::string> paths = self_end_modules();
    args.insert(args.end(), paths.begin(), paths.end());
    const test_support::ProcessResult result = run_scan_all(args);
    expect_self_ends(result);
    EXPECT_EQ(result.err.find("no namespaces"), std::string::npos) << result.err;
}

// Where no PID namespace may be made (a user namespace whose limit of them
// is 0), one line says so and the scans run as they did before.
TEST(Containment, WithoutNamespacesTheRunSaysSoAndScansUncontained)
{
    if (const int error = sandbox::namespaces_available())
        GTEST_SKIP() << "no namespaces here to take away: " << std::strerror(error);
    let_segfaults_kill();
    test_support::ProcessOptions options;
    options.argv = {"/usr/bin/unshare", "--user", "--map-root-user", "/bin/sh", "-c",
                    "echo 0 > /proc/sys/user/max_pid_namespaces && exec \"$@\"", "sh", PLUGIN_SCAN_ALL_PATH};
    const std::vector<std::string> paths = self_end_modules();
    options.argv.insert(options.argv.end(), paths.begin(), paths.end());
    const test_support::ProcessResult result = test_support::run_process(options);
    expect_self_ends(result);
    EXPECT_EQ(result.err.rfind("plugin_scan_all: no namespaces for the scans (No space left on device): they run "
                               "uncontained and unsandboxed, and what a module starts may outlive a run killed by "
                               "SIGKILL\n"
                               "plugin_scan_all: scanned 7 of 7 modules: ",
                               0),
              0u)
        << result.err;
}

// A run that scans nothing (every path refused) does not look for them.
TEST(Containment, ARunThatScansNothingDoesNotLookForNamespaces)
{
    test_support::ProcessOptions options;
    options.argv = {"/usr/bin/unshare", "--user", "--map-root-user", "/bin/sh", "-c",
                    "echo 0 > /proc/sys/user/max_pid_namespaces && exec \"$@\"", "sh", PLUGIN_SCAN_ALL_PATH, "--",
                    "--list"};
    const test_support::ProcessResult result = test_support::run_process(options);
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(lines_of(result.out).size(), 1u);
    EXPECT_EQ(result.err.find("no namespaces"), std::string::npos) << result.err;
}

// The same, insisting on the sandbox: nothing is scanned.
TEST(Containment, WithoutNamespacesARunThatRequiresTheSandboxScansNothing)
{
    if (const int error = sandbox::namespaces_available())
        GTEST_SKIP() << "no namespaces here to take away: " << std::strerror(error);
    test_support::ProcessOptions options;
    options.argv = {"/usr/bin/unshare", "--user", "--map-root-user", "/bin/sh", "-c",
                    "echo 0 > /proc/sys/user/max_pid_namespaces && exec \"$@\"", "sh", PLUGIN_SCAN_ALL_PATH,
                    "--require-sandbox", fixture("basic")};
    const test_support::ProcessResult result = test_support::run_process(options);
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "plugin_scan_all: the scans cannot be sandboxed (no namespaces: No space left on device) "
                          "and --require-sandbox was given\n");
}

// What the sandbox's filter refused a scan is in its line twice: the
// diagnostics' lines, and "sandbox_refused", one element per kind with its
// count; without the sandbox the same attempts are refused nothing.
TEST(Containment, TheFiltersRefusalsAreTheLinesMember)
{
    if (const int error = sandbox::namespaces_available())
        GTEST_SKIP() << "no namespaces here: " << std::strerror(error);
    if (sandbox::landlock::kernel_abi() < 1)
        GTEST_SKIP() << "the kernel offers no Landlock";
    const test_support::TempDir dir("plugin_scan_all_refusals.");
    // Port 1 of the loopback: nothing listens there.
    const std::vector<std::string> modules = {attempt_bundle(dir.path() / "tcp", "repeat 3 tcp 1"),
                                              attempt_bundle(dir.path() / "keyring", "keyring"), fixture("basic")};
    struct Expected
    {
        std::string plugin;  // the fixture's class is named after how its attempt went
        json refused;
        std::string told;    // the diagnostics
    };
    const std::vector<Expected> sandboxed = {
        {"refused:EACCES", json::parse(R"x([{"what":"socket(AF_INET, SOCK_STREAM)","times":3}])x"),
         "sandbox refused: socket(AF_INET, SOCK_STREAM) (3 times)\n"},
        {"refused:EPERM", json::parse(R"([{"what":"keyctl","times":1}])"), "sandbox refused: keyctl\n"},
        {"Basic Audio", json::array(), ""},
    };
    const std::vector<Expected> plain = {
        {"refused:ECONNREFUSED", json::array(), ""},
        {"keyring", json::array(), ""},
        {"Basic Audio", json::array(), ""},
    };
    for (const bool in_sandbox : {true, false}) {
        SCOPED_TRACE(in_sandbox ? "sandboxed" : "--no-sandbox");
        std::vector<std::string> args = {"--jobs", "3"};
        if (!in_sandbox)
            args.push_back("--no-sandbox");
        args.insert(args.end(), modules.begin(), modules.end());
        const test_support::ProcessResult result = run_scan_all(args);
        EXPECT_EQ(result.exit_status, 0) << result.err;
        const std::vector<std::string> lines = lines_of(result.out);
        ASSERT_EQ(lines.size(), modules.size()) << result.out;
        const std::vector<Expected>& expected = in_sandbox ? sandboxed : plain;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            const json line = json::parse(lines[i]);
            EXPECT_EQ(line.at("status"), "ok") << lines[i];
            EXPECT_EQ(line.at("plugins").at(0).at("name"), expected[i].plugin) << lines[i];
            EXPECT_EQ(line.at("sandbox"), in_sandbox) << lines[i];
            EXPECT_EQ(line.at("sandbox_refused"), expected[i].refused) << lines[i];
            EXPECT_EQ(line.at("diagnostics"), expected[i].told) << lines[i];
        }
    }
}

// A copy of plugin_scan_all with the recording stand-in for plugin_sandbox
// beside it, which writes down each scan's command line and sandboxes
// nothing: what the run hands plugin_sandbox, whatever that knows.
class RecordedSandbox
{
public:
    RecordedSandbox() : dir_("plugin_scan_all_recorded_sandbox.")
    {
        fs::copy_file(PLUGIN_SCAN_ALL_PATH, dir_.path() / "plugin_scan_all");
        fs::copy_file(RECORDING_SANDBOX_PATH, dir_.path() / "plugin_sandbox");
        // The default scanner, the one next to the program.
        fs::create_symlink(PLUGIN_SCAN_MODULE_PATH, scanner());
    }

    std::string scanner() const { return (dir_.path() / "plugin_scan_module").string(); }

    // A run of the copy with `args` after argv[0] (by way of `wrapper`, a
    // program that runs the rest of its command line, when given), one
    // scan at a time; each of its scans' command lines, without the first
    // word (the stand-in's path).
    std::vector<std::vector<std::string>> commands(std::vector<std::string> args,
                                                   test_support::ProcessResult* result,
                                                   const std::vector<std::string>& wrapper = {})
    {
        fs::remove(log());
        test_support::ProcessOptions options;
        options.argv = wrapper;
        options.argv.push_back((dir_.path() / "plugin_scan_all").string());
        options.argv.insert(options.argv.end(), {"--jobs", "1"});
        options.argv.insert(options.argv.end(), args.begin(), args.end());
        options.env = test_support::current_environment();
        (*options.env)["SANDBOX_LOG"] = log();
        *result = test_support::run_process(options);
        std::vector<std::vector<std::string>> commands(1);
        std::istringstream lines(read_file(log()));
        for (std::string line; std::getline(lines, line);) {
            if (!line.empty())
                commands.back().push_back(line);
            else
                commands.emplace_back();
        }
        commands.pop_back();
        for (std::vector<std::string>& command : commands)
            command.erase(command.begin());
        return commands;
    }

    fs::path folder() const { return dir_.path(); }

private:
    std::string log() const { return (dir_.path() / "sandbox.log").string(); }

    test_support::TempDir dir_;
};

// Each path that --sandbox-read names, resolved and each once, comes before
// "--sandbox BUNDLE" in every scan's command line; a run without it grants
// nothing, and where the kernel offers no Landlock no scan is sandboxed.
TEST(Containment, EachSandboxReadIsHandedToEverySandbox)
{
    if (const int error = sandbox::namespaces_available())
        GTEST_SKIP() << "no namespaces here: " << std::strerror(error);
    if (sandbox::landlock::kernel_abi() < 1)
        GTEST_SKIP() << "the kernel offers no Landlock";
    RecordedSandbox recorded;
    const fs::path presets = recorded.folder() / "presets";
    fs::create_directories(presets / "factory");
    fs::create_symlink(presets, recorded.folder() / "link");
    const std::string real = fs::canonical(presets).string();
    const std::string a = fixture("basic"), b = fixture("entry_segfault");
    const auto scan = [&](const std::vector<std::string>& grants, const std::string& module) {
        // The scan's verdict channel passes to the scanner as its 4.
        std::vector<std::string> command = {"--report-fd", "3", "--pass-fd", "4"};
        for (const std::string& grant : grants)
            command.insert(command.end(), {"--sandbox-read", grant});
        command.insert(command.end(), {"--sandbox", module, "--", recorded.scanner(), "--verdict-fd", "4", module});
        return command;
    };
    test_support::ProcessResult result;
    const std::vector<std::string> grants = {real, real + "/factory"};
    EXPECT_EQ(recorded.commands({"--sandbox-read", (recorded.folder() / "link" / "factory").string(), a,
                                 "--sandbox-read=" + presets.string() + "/", b, "--sandbox-read", real},
                                &result),
              (std::vector<std::vector<std::string>>{scan(grants, a), scan(grants, b)}));
    EXPECT_EQ(result.exit_status, 0) << result.err;
    EXPECT_EQ(lines_of(result.out).size(), 2u) << result.out;

    EXPECT_EQ(recorded.commands({a}, &result), (std::vector<std::vector<std::string>>{scan({}, a)}));
    EXPECT_EQ(result.exit_status, 0) << result.err;

    EXPECT_EQ(recorded.commands({"--sandbox-read", real, a}, &result, {LANDLOCK_REFUSED_PATH, "none"}),
              (std::vector<std::vector<std::string>>{
                  {"--report-fd", "3", "--pass-fd", "4", "--", recorded.scanner(), "--verdict-fd", "4", a}}));
    EXPECT_EQ(result.exit_status, 0) << result.err;
    EXPECT_NE(result.err.find("the kernel offers no Landlock: the scans run unsandboxed"), std::string::npos)
        << result.err;
}

// The paths granted are part of the sandbox setting that the cache keeps
// with each entry: a failure (or a refused or described result) of a run
// that granted other paths, or none, is scanned again; an ok result that
// was refused nothing answers every run.
TEST(Containment, ACachedFailureAnswersOnlyTheSamePathsGranted)
{
    if (const int error = sandbox::namespaces_available())
        GTEST_SKIP() << "no namespaces here: " << std::strerror(error);
    if (sandbox::landlock::kernel_abi() < 1)
        GTEST_SKIP() << "the kernel offers no Landlock";
    RecordedSandbox recorded;
    const std::string cache = (recorded.folder() / "cache").string();
    const std::string first = recorded.folder().string(), second = fs::canonical("/usr/share").string();
    const std::string good = fixture("basic"), crasher = fixture("entry_segfault");
    // The modules scanned by a run, and whether each line came from the cache.
    const auto run = [&](std::vector<std::string> grants) {
        grants.insert(grants.end(), {"--cache", cache, good, crasher});
        test_support::ProcessResult result;
        std::vector<std::string> scanned;
        for (const std::vector<std::string>& command : recorded.commands(grants, &result))
            scanned.push_back(command.back());
        std::vector<bool> cached;
        for (const std::string& line : lines_of(result.out))
            cached.push_back(json::parse(line).at("cached"));
        EXPECT_EQ(result.exit_status, 0) << result.err;
        return std::pair(scanned, cached);
    };
    using Run = std::pair<std::vector<std::string>, std::vector<bool>>;
    const std::vector<std::pair<std::vector<std::string>, Run>> runs = {
        {{"--sandbox-read", first}, {{good, crasher}, {false, false}}},
        {{"--sandbox-read", first}, {{}, {true, true}}},
        {{"--sandbox-read", first, "--sandbox-read", second}, {{crasher}, {true, false}}},
        {{"--sandbox-read", second, "--sandbox-read", first}, {{}, {true, true}}},
        {{}, {{crasher}, {true, false}}},
        {{"--sandbox-read", first}, {{crasher}, {true, false}}},
    };
    for (std::size_t i = 0; i < runs.size(); ++i) {
        SCOPED_TRACE("run " + std::to_string(i));
        EXPECT_EQ(run(runs[i].first), runs[i].second);
    }
}

// Whether the plugin_sandbox beside plugin_scan_all grants paths to read.
bool sandbox_grants_reads()
{
    test_support::ProcessOptions options;
    options.argv = {(fs::path(PLUGIN_SCAN_ALL_PATH).parent_path() / "plugin_sandbox").string(), "--help"};
    return test_support::run_process(options).out.find("--sandbox-read") != std::string::npos;
}

// A file outside the bundle that the sandbox keeps from the scan can be
// read in it once --sandbox-read grants its folder, and only then.
TEST(Containment, APathGrantedCanBeReadInTheSandbox)
{
    if (const int error = sandbox::namespaces_available())
        GTEST_SKIP() << "no namespaces here: " << std::strerror(error);
    if (sandbox::landlock::kernel_abi() < 1)
        GTEST_SKIP() << "the kernel offers no Landlock";
    if (!sandbox_grants_reads())
        GTEST_SKIP() << "this plugin_sandbox has no --sandbox-read";
    const test_support::TempDir dir("plugin_scan_all_granted.");
    const fs::path presets = dir.path() / "presets";
    fs::create_directories(presets);
    std::ofstream(presets / "factory.txt") << "preset\n";
    const std::string module = attempt_bundle(dir.path() / "module", "read " + (presets / "factory.txt").string());
    const auto read_as = [&](const std::vector<std::string>& grants) {
        std::vector<std::string> args = grants;
        args.push_back(module);
        const test_support::ProcessResult result = run_scan_all(args);
        EXPECT_EQ(result.exit_status, 0) << result.err;
        const std::vector<std::string> lines = lines_of(result.out);
        EXPECT_EQ(lines.size(), 1u) << result.out;
        const json line = json::parse(lines.at(0));
        EXPECT_EQ(line.at("sandbox"), true) << lines[0];
        return line.at("plugins").at(0).at("name").get<std::string>();
    };
    EXPECT_EQ(read_as({"--sandbox-read", presets.string()}), "read:7");
    EXPECT_EQ(read_as({"--sandbox-read", (presets / "factory.txt").string()}), "read:7");
    EXPECT_EQ(read_as({}).rfind("refused:", 0), 0u);
}

// A run of `args` where the kernel offers no Landlock ("none") or refuses to
// restrict a process with it ("restrict").
test_support::ProcessResult run_with_landlock_refused(const std::string& how, const std::vector<std::string>& args)
{
    test_support::ProcessOptions options;
    options.argv = {LANDLOCK_REFUSED_PATH, how, PLUGIN_SCAN_ALL_PATH};
    options.argv.insert(options.argv.end(), args.begin(), args.end());
    return test_support::run_process(options);
}

// Where the kernel has no Landlock the scans run unsandboxed after one line
// that says so; insisting, the run scans nothing; without the sandbox, it
// is not looked for.
TEST(Containment, WithoutLandlockTheRunSaysSoOrRefusesWhenTheSandboxIsRequired)
{
    if (const int error = sandbox::namespaces_available())
        GTEST_SKIP() << "no namespaces here: " << std::strerror(error);
    const std::string module = fixture("basic");
    const test_support::ProcessResult automatic = run_with_landlock_refused("none", {"--jobs", "2", module, module});
    EXPECT_EQ(automatic.exit_status, 0) << automatic.err;
    EXPECT_EQ(lines_of(automatic.out).size(), 2u);
    EXPECT_EQ(automatic.err.rfind("plugin_scan_all: the kernel offers no Landlock: the scans run unsandboxed\n"
                                  "plugin_scan_all: scanned 2 of 2 modules: 2 ok,",
                                  0),
              0u)
        << automatic.err;

    const test_support::ProcessResult required = run_with_landlock_refused("none", {"--require-sandbox", module});
    EXPECT_EQ(required.exit_status, 1);
    EXPECT_EQ(required.out, "");
    EXPECT_EQ(required.err, "plugin_scan_all: the scans cannot be sandboxed (the kernel offers no Landlock) and "
                            "--require-sandbox was given\n");

    const test_support::ProcessResult off = run_with_landlock_refused("none", {"--no-sandbox", module});
    EXPECT_EQ(off.exit_status, 0) << off.err;
    EXPECT_EQ(off.err.find("Landlock"), std::string::npos) << off.err;
}

// Where only part of the policy can be had, one line for the run names what
// is missing; the scans run under the rest.
TEST(Containment, APartOfThePolicyMissingIsNamedOncePerRun)
{
    if (const int error = sandbox::namespaces_available())
        GTEST_SKIP() << "no namespaces here: " << std::strerror(error);
    if (sandbox::landlock::kernel_abi() < 1)
        GTEST_SKIP() << "the kernel offers no Landlock";
    const std::string module = fixture("basic");
    const test_support::ProcessResult result =
        run_with_landlock_refused("restrict", {"--jobs", "2", module, module, module});
    EXPECT_EQ(result.exit_status, 0) << result.err;
    EXPECT_EQ(lines_of(result.out).size(), 3u);
    EXPECT_EQ(result.err.rfind("plugin_scan_all: the scans' sandbox lacks: Landlock (the kernel has none, or refused "
                               "the ruleset); the rest of it holds\n"
                               "plugin_scan_all: scanned 3 of 3 modules: 3 ok,",
                               0),
              0u)
        << result.err;
}

}  // namespace
}  // namespace scan_all_test
