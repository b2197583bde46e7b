// SPDX-License-Identifier: GPL-3.0-or-later
// The cache asked without a scan: the lines it holds, the modules gone, the
// entries forgotten; and the fingerprint of a module's key in every line of
// a run with a cache.
#include "tests/scan_all/scan_all_run.h"
#include "tests/support/recorded_output.h"
#include "tests/support/temp_dir.h"

#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>
#include <unistd.h>
#include <sys/utsname.h>

namespace scan_all_test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

class CacheAnswers : public testing::Test
{
protected:
    void SetUp() override
    {
        cache_ = (dir_.path() / "cache").string();
        // A bundle of its own, to change and to remove.
        utsname names{};
        ASSERT_EQ(::uname(&names), 0);
        const std::string machine = std::string("Contents/") + names.machine + "-linux/";
        own_ = (dir_.path() / "basic.vst3").string();
        fs::create_directories(fs::path(own_) / machine);
        fs::copy_file(fs::path(fixture("basic")) / machine / "basic.so", fs::path(own_) / machine / "basic.so");
        binary_ = fs::path(own_) / machine / "basic.so";
        modules_ = {fixture("two_audio"), own_, fixture("entry_false")};
    }

    test_support::ProcessResult run(std::vector<std::string> args, const std::vector<std::string>& paths)
    {
        args.insert(args.begin(), {"--cache", cache_});
        args.insert(args.end(), paths.begin(), paths.end());
        return run_scan_all(args);
    }

    const test_support::TempDir dir_;
    std::string cache_, own_;
    fs::path binary_;
    std::vector<std::string> modules_;
};

std::string fingerprint_of(const std::string& line)
{
    const json value = json::parse(line);
    return value.value("fingerprint", std::string());
}

// What --list-cached prints is what a run answered by the cache prints, byte
// for byte; and it scans nothing: a bundle that has gone keeps its line.
TEST_F(CacheAnswers, TheCachedLinesAreThoseOfARunWithoutAScan)
{
    ASSERT_EQ(run({}, modules_).exit_status, 0);
    const auto warm = run({}, modules_);
    const auto listed = run({"--list-cached"}, modules_);
    EXPECT_EQ(listed.exit_status, 0) << listed.err;
    EXPECT_EQ(listed.err, "");
    EXPECT_EQ(listed.out, warm.out);
    for (const std::string& line : lines_of(listed.out))
        EXPECT_EQ(json::parse(line)["cached"], true) << line;
    // Every module the cache holds, without paths; only those given, with.
    EXPECT_EQ(lines_of(run({"--list-cached"}, {}).out).size(), 3u);
    EXPECT_EQ(lines_of(run({"--list-cached"}, {modules_[2], "/not/kept.vst3"}).out),
              std::vector<std::string>{lines_of(warm.out)[2]});
    fs::remove_all(own_);
    EXPECT_EQ(run({"--list-cached"}, {own_}).out, lines_of(warm.out)[1] + "\n");
}

TEST_F(CacheAnswers, GoneNamesTheModulesKeptWhoseBundlesAreGone)
{
    ASSERT_EQ(run({}, modules_).exit_status, 0);
    EXPECT_EQ(run({"--gone"}, {}).out, "");
    fs::remove_all(own_);
    const auto gone = run({"--gone"}, {});
    EXPECT_EQ(gone.exit_status, 0) << gone.err;
    EXPECT_EQ(gone.out, "{\"path\":" + json(own_).dump() + ",\"gone\":true}\n");
    test_support::record_lines("gone_line", gone.out);
    // Of the paths given, only those kept and gone.
    EXPECT_EQ(run({"--gone"}, {modules_[0], own_, "/never/kept.vst3"}).out, gone.out);
}

// A module kept with two kinds of line is one module to --gone and
// --forget: named once, counted once, and both its entries dropped.
TEST_F(CacheAnswers, AModuleKeptWithTwoKindsOfLineIsOneModule)
{
    ASSERT_EQ(run({}, {own_}).exit_status, 0);
    ASSERT_EQ(run({"--describe"}, {own_}).exit_status, 0);
    ASSERT_EQ(lines_of(run({"--list-cached", "--describe"}, {}).out).size(), 1u);
    fs::remove_all(own_);
    EXPECT_EQ(run({"--gone"}, {}).out, "{\"path\":" + json(own_).dump() + ",\"gone\":true}\n");
    const auto forgot = run({"--forget"}, {own_});
    EXPECT_EQ(forgot.exit_status, 0) << forgot.err;
    EXPECT_EQ(forgot.err, "plugin_scan_all: forgot 1 of 1 module\n");
    EXPECT_EQ(run({"--list-cached"}, {}).out, "");
    EXPECT_EQ(run({"--list-cached", "--describe"}, {}).out, "");
}

// A module forgotten is scanned at the next run; the others still answer.
TEST_F(CacheAnswers, ForgottenModulesAreScannedAgain)
{
    ASSERT_EQ(run({}, modules_).exit_status, 0);
    const auto forgot = run({"--forget"}, {modules_[1], "/never/kept.vst3"});
    EXPECT_EQ(forgot.exit_status, 0) << forgot.err;
    EXPECT_EQ(forgot.out, "");
    EXPECT_EQ(forgot.err, "plugin_scan_all: forgot 1 of 2 modules\n");
    EXPECT_EQ(run({"-q", "--forget"}, {modules_[1]}).err, "");
    const std::vector<std::string> lines = lines_of(run({}, modules_).out);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(json::parse(lines[0])["cached"], true);
    EXPECT_EQ(json::parse(lines[1])["cached"], false);
    EXPECT_EQ(json::parse(lines[2])["cached"], true);
}

// The fingerprint stays while the module does, changes with it, and stands
// before "cached" in fresh and cached lines alike; without a cache there is none.
TEST_F(CacheAnswers, TheFingerprintChangesWithTheModule)
{
    const std::vector<std::string> fresh = lines_of(run({}, modules_).out);
    const std::vector<std::string> cached = lines_of(run({}, modules_).out);
    ASSERT_EQ(fresh.size(), 3u);
    ASSERT_EQ(cached.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        const std::string fingerprint = fingerprint_of(fresh[i]);
        EXPECT_EQ(fingerprint.size(), 16u) << fresh[i];
        EXPECT_EQ(fingerprint_of(cached[i]), fingerprint);
        EXPECT_NE(fresh[i].find(",\"fingerprint\":\"" + fingerprint + "\",\"cached\":false}"), std::string::npos);
    }
    EXPECT_NE(fingerprint_of(fresh[0]), fingerprint_of(fresh[1]));
    struct stat status {};
    ASSERT_EQ(::stat(binary_.c_str(), &status), 0);
    const timespec times[2] = {status.st_atim, {status.st_mtim.tv_sec + 10, status.st_mtim.tv_nsec}};
    ASSERT_EQ(::utimensat(AT_FDCWD, binary_.c_str(), times, 0), 0);
    const std::vector<std::string> changed = lines_of(run({}, modules_).out);
    ASSERT_EQ(changed.size(), 3u);
    EXPECT_EQ(json::parse(changed[1])["cached"], false);
    EXPECT_NE(fingerprint_of(changed[1]), fingerprint_of(fresh[1]));
    EXPECT_EQ(fingerprint_of(changed[0]), fingerprint_of(fresh[0]));
    EXPECT_EQ(run_scan_all(modules_).out.find("fingerprint"), std::string::npos);
}

// A cache that this user can read but not write (root's, run as nobody) is
// read and answers, one warning says that nothing new is kept, and nothing
// is; one that cannot be used at all still stops the run.
TEST_F(CacheAnswers, ACacheThatCanOnlyBeReadAnswersAndKeepsNothing)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root, to run as another user";
    ASSERT_EQ(run({}, {modules_[0]}).exit_status, 0);
    ASSERT_EQ(::chmod(dir_.path().c_str(), 0755), 0);
    const auto as_nobody = [&](std::vector<std::string> args) {
        test_support::ProcessOptions options;
        options.argv = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", PLUGIN_SCAN_ALL_PATH,
                        "--cache", cache_};
        options.argv.insert(options.argv.end(), args.begin(), args.end());
        options.program = "/usr/bin/setpriv";
        return test_support::run_process(options);
    };
    const std::string warning =
        "plugin_scan_all: cache '" + cache_ + "/scan-cache.sqlite' can only be read (Permission denied); this run "
        "keeps nothing new\n";
    const auto read = as_nobody({modules_[0], modules_[2]});
    EXPECT_EQ(read.exit_status, 0) << read.err;
    const std::vector<std::string> lines = lines_of(read.out);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(json::parse(lines[0])["cached"], true);
    EXPECT_EQ(json::parse(lines[1])["cached"], false);
    EXPECT_EQ(read.err.rfind(warning, 0), 0u) << read.err;
    // The module scanned was not kept.
    EXPECT_EQ(lines_of(run({"--list-cached"}, {}).out).size(), 1u);
    const auto forget = as_nobody({"--forget", modules_[0]});
    EXPECT_EQ(forget.exit_status, 1);
    EXPECT_EQ(forget.err, warning + "plugin_scan_all: cache '" + cache_
                              + "/scan-cache.sqlite' can only be read: nothing forgotten\n");
    test_support::ProcessOptions unusable;
    unusable.argv = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", PLUGIN_SCAN_ALL_PATH, "--cache",
                     (dir_.path() / "new").string(), modules_[0]};
    unusable.program = "/usr/bin/setpriv";
    const auto none = test_support::run_process(unusable);
    EXPECT_EQ(none.exit_status, 1);
    EXPECT_EQ(none.out, "");
}

}  // namespace
}  // namespace scan_all_test
