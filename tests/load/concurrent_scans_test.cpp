// SPDX-License-Identifier: GPL-3.0-or-later
// Many scans at once: 16 plugin_scanner processes at a time over every module
// the tests have, in several rounds. Every run must give the report (standard
// output, standard error, status) that a lone run of the same module gives,
// and no run may leave a file in its working directory, its HOME, its TMPDIR
// or /tmp. /tmp is watched through a private overlay (private_tmp.h), so that
// what the rest of the machine does there meanwhile is not seen.
#include "tests/load/private_tmp.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <gtest/gtest.h>
#include <iostream>
#include <map>
#include <ostream>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace load_test {
namespace {

namespace fs = std::filesystem;
using test_support::TempDir;

constexpr int kScansAtOnce = 16;
constexpr int kRounds = 4;

// Test modules that end their scanner on purpose (the build's list, blank-separated).
std::set<std::string> process_killers()
{
    std::set<std::string> names;
    std::istringstream list(FIXTURE_PROCESS_KILLERS);
    for (std::string name; list >> name;)
        names.insert(name);
    return names;
}
const std::set<std::string> kProcessKillers = process_killers();

// Where the third-party modules of this machine are installed.
constexpr const char* kInstalledModules = "/usr/lib/vst3";

struct Outcome
{
    std::string out;
    std::string err;
    int exit_status = -1;
    int signal = 0;

    bool operator==(const Outcome& other) const
    {
        return out == other.out && err == other.err && exit_status == other.exit_status && signal == other.signal;
    }
};

std::ostream& operator<<(std::ostream& stream, const Outcome& outcome)
{
    return stream << "{status " << outcome.exit_status << ", signal " << outcome.signal << ", stdout \""
                  << outcome.out << "\", stderr \"" << outcome.err << "\"}";
}

// The names in `dir`, sorted; `extension` empty: every entry.
std::vector<std::string> entries_of(const fs::path& dir, const std::string& extension = {})
{
    std::vector<std::string> names;
    std::error_code error;
    for (fs::directory_iterator it(dir, error), end; !error && it != end; it.increment(error))
        if (extension.empty() || it->path().extension() == extension)
            names.push_back(it->path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Every module path the test suite has: all test modules and malformed
// bundles but the process killers, the installed third-party modules, and
// the SDK's sample modules where they were built.
std::vector<std::string> all_modules()
{
    std::vector<std::string> modules;
    for (const std::string& name : entries_of(FIXTURE_MODULES_DIR))
        if (kProcessKillers.count(name) == 0)
            modules.push_back((fs::path(FIXTURE_MODULES_DIR) / name).string());
    for (const std::string& name : entries_of(kInstalledModules, ".vst3"))
        modules.push_back((fs::path(kInstalledModules) / name).string());
    if (SDK_SAMPLES_DIR[0] != '\0') {
        const fs::path samples = fs::path(SDK_SAMPLES_DIR) / "modules";
        for (const std::string& name : entries_of(samples, ".vst3"))
            modules.push_back((samples / name).string());
    }
    return modules;
}

// Every path below `dir`, relative to it.
std::vector<std::string> tree_of(const fs::path& dir)
{
    std::vector<std::string> paths;
    for (const auto& entry : fs::recursive_directory_iterator(dir))
        paths.push_back(fs::relative(entry.path(), dir).string());
    std::sort(paths.begin(), paths.end());
    return paths;
}

// Private, empty working directory, HOME and TMPDIR for the scanners, the
// rest of the environment as the test has it.
class ScanSetting
{
public:
    ScanSetting()
    {
        for (char** entry = environ; *entry; ++entry) {
            const std::string pair(*entry);
            const auto eq = pair.find('=');
            if (eq != std::string::npos)
                environment_[pair.substr(0, eq)] = pair.substr(eq + 1);
        }
        environment_["HOME"] = home_.path().string();
        environment_["TMPDIR"] = tmp_.path().string();
    }

    Outcome scan(const std::string& module) const
    {
        test_support::ProcessOptions options;
        options.argv = {PLUGIN_SCANNER_PATH, module};
        options.env = environment_;
        options.working_directory = work_.path().string();
        const test_support::ProcessResult result = test_support::run_process(options);
        return {result.out, result.err, result.exit_status, result.signal};
    }

    const fs::path& work() const { return work_.path(); }
    const fs::path& home() const { return home_.path(); }
    const fs::path& tmp() const { return tmp_.path(); }

private:
    TempDir work_{"plugin_scanner_load_work."};
    TempDir home_{"plugin_scanner_load_home."};
    TempDir tmp_{"plugin_scanner_load_tmp."};
    std::map<std::string, std::string> environment_;
};

struct ConcurrentRun
{
    std::vector<Outcome> outcomes;  // in the order of the modules given
    int most_at_once = 0;           // the most scanner processes that ran at one time
};

// Scans every module once, `at_once` scanner processes at a time.
ConcurrentRun scan_concurrently(const ScanSetting& setting, const std::vector<std::string>& modules, int at_once)
{
    ConcurrentRun run;
    run.outcomes.resize(modules.size());
    std::atomic<size_t> next{0};
    std::atomic<int> running{0};
    std::atomic<int> most{0};
    std::vector<std::thread> workers;
    for (int i = 0; i < at_once; ++i) {
        workers.emplace_back([&] {
            for (size_t index = next++; index < modules.size(); index = next++) {
                const int now = ++running;
                for (int seen = most.load(); now > seen && !most.compare_exchange_weak(seen, now);) {
                }
                run.outcomes[index] = setting.scan(modules[index]);
                --running;
            }
        });
    }
    for (std::thread& worker : workers)
        worker.join();
    run.most_at_once = most.load();
    return run;
}

TEST(ConcurrentScans, EveryReportMatchesALoneRunAndNoFileIsLeft)
{
    // First, before the scanners' own folders are made: those then live in
    // the overlay only.
    const PrivateTmp private_tmp;
    const std::vector<std::string> modules = all_modules();
    ASSERT_GT(modules.size(), static_cast<size_t>(kScansAtOnce)) << "too few modules to load the scanner";
    const ScanSetting setting;

    std::vector<Outcome> alone;
    for (const std::string& module : modules)
        alone.push_back(setting.scan(module));
    size_t reports_with_classes = 0;
    for (size_t i = 0; i < modules.size(); ++i) {
        // The process killers are left out; every other module, loadable or
        // not, ends its scan with status 0.
        EXPECT_EQ(alone[i].exit_status, 0) << modules[i] << ": " << alone[i];
        reports_with_classes += alone[i].out != "[]\n" ? 1 : 0;
    }
    EXPECT_GT(reports_with_classes, 0u) << "no module gave a report with classes";

    std::mt19937 shuffle(20261218);
    for (int round = 0; round < kRounds; ++round) {
        std::vector<size_t> order(modules.size());
        for (size_t i = 0; i < order.size(); ++i)
            order[i] = i;
        std::shuffle(order.begin(), order.end(), shuffle);
        std::vector<std::string> shuffled;
        for (size_t i : order)
            shuffled.push_back(modules[i]);

        const ConcurrentRun run = scan_concurrently(setting, shuffled, kScansAtOnce);
        std::cout << "round " << round << ": " << shuffled.size() << " scans, at most " << run.most_at_once
                  << " at once\n";
        for (size_t i = 0; i < order.size(); ++i)
            EXPECT_EQ(run.outcomes[i], alone[order[i]]) << "round " << round << ": " << modules[order[i]];
    }

    EXPECT_EQ(tree_of(setting.work()), std::vector<std::string>{}) << "files left in the working directory";
    EXPECT_EQ(tree_of(setting.home()), std::vector<std::string>{}) << "files left in HOME";
    EXPECT_EQ(tree_of(setting.tmp()), std::vector<std::string>{}) << "files left in TMPDIR";
    if (!private_tmp.failure().empty())
        GTEST_SKIP() << "/tmp not checked: it cannot be watched apart from the rest of the machine ("
                     << private_tmp.failure() << "; needs root)";
    std::vector<std::string> tmp_changed = private_tmp.changed_entries();
    for (const fs::path& own : {setting.work(), setting.home(), setting.tmp()})
        tmp_changed.erase(std::remove(tmp_changed.begin(), tmp_changed.end(), own.filename().string()),
                          tmp_changed.end());
    EXPECT_EQ(tmp_changed, std::vector<std::string>{}) << "entries of /tmp made, changed or removed";
}

}  // namespace
}  // namespace load_test
