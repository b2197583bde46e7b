// SPDX-License-Identifier: GPL-3.0-or-later
// The paths of the command line: folders searched for bundles as the listing
// searches its locations, the paths that are no module refused with a line
// that says why, and the cache folders that are no place for a cache.
#include "tests/scan_all/scan_all_run.h"
#include "tests/support/temp_dir.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <set>
#include <sys/utsname.h>

namespace scan_all_test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

std::vector<json> json_lines(const std::string& out)
{
    std::vector<json> lines;
    for (const std::string& line : lines_of(out))
        lines.push_back(json::parse(line));
    return lines;
}

std::string machine_folder()
{
    utsname names{};
    EXPECT_EQ(::uname(&names), 0);
    return std::string("Contents/") + names.machine + "-linux/";
}

// A bundle of its own (not a link): the basic fixture's binary copied in.
void make_bundle(const fs::path& bundle)
{
    const fs::path binary = bundle / machine_folder() / (bundle.stem().string() + ".so");
    fs::create_directories(binary.parent_path());
    fs::copy_file(fs::path(fixture("basic")) / machine_folder() / "basic.so", binary);
}

std::string refusal(const std::string& why)
{
    return "plugin_scan_all: not scanned: " + why + "\n";
}

// A tree of folders: bundles as links and as folders, a link loop, the same
// bundle in two places, a bundle inside a bundle, a folder named as the
// user's own ~/.vst3 is; every bundle is listed once, in place of its folder.
TEST(ModulePaths, FoldersStandForTheBundlesBelowThem)
{
    const test_support::TempDir temp;
    const fs::path plugs = temp.path() / "plugs";
    fs::create_directories(plugs / "nested" / "deeper");
    fs::create_directory_symlink(fixture("basic"), plugs / "basic.vst3");
    fs::create_directory_symlink(fixture("basic"), plugs / "nested" / "basic.vst3");
    fs::create_directory_symlink(fixture("two_audio"), plugs / "nested" / "deeper" / "two_audio.vst3");
    fs::create_directory_symlink("../..", plugs / "nested" / "deeper" / "loop");
    make_bundle(plugs / "own.vst3");
    make_bundle(plugs / "own.vst3" / "Contents" / "Resources" / "inner.vst3");
    const fs::path home_like = temp.path() / ".vst3";
    make_bundle(home_like / "mine.vst3");

    const auto result = run_scan_all({plugs.string(), fixture("controller_only"), home_like.string() + "/", plugs.string()});
    ASSERT_EQ(result.exit_status, 0) << result.err;
    const std::vector<json> lines = json_lines(result.out);
    ASSERT_EQ(lines.size(), 5u) << result.out;
    // The folder's bundles come in the order that the search meets them.
    std::set<std::string> from_plugs;
    for (std::size_t i = 0; i < 3; ++i)
        from_plugs.insert(lines[i]["path"].get<std::string>());
    const std::string basic = (plugs / "basic.vst3").string(), same = (plugs / "nested/basic.vst3").string();
    EXPECT_TRUE(from_plugs.count(basic) + from_plugs.count(same) == 1) << result.out;
    EXPECT_TRUE(from_plugs.count((plugs / "nested/deeper/two_audio.vst3").string())) << result.out;
    EXPECT_TRUE(from_plugs.count((plugs / "own.vst3").string())) << result.out;
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_EQ(lines[i]["status"], "ok") << lines[i];
    EXPECT_EQ(lines[3]["path"], fixture("controller_only"));
    // A trailing slash is kept as the user wrote it; the second plugs adds nothing.
    EXPECT_EQ(lines[4]["path"], home_like.string() + "/mine.vst3");
    EXPECT_EQ(lines[4]["status"], "ok");
}

struct RefusedCase
{
    std::string name;
    std::function<std::string(const fs::path& temp)> make;  // the path to give
    std::string diagnostics;                                // {machine} stands for this machine's folder
    std::string reason;
};

void PrintTo(const RefusedCase& c, std::ostream* out)
{
    *out << c.name;
}

class RefusedPaths : public testing::TestWithParam<RefusedCase>
{
};

// Each gets one failed line that says why, without a scan.
TEST_P(RefusedPaths, GetOneFailedLineThatSaysWhy)
{
    const test_support::TempDir temp;
    const std::string path = GetParam().make(temp.path());
    std::string diagnostics = GetParam().diagnostics;
    if (const std::size_t at = diagnostics.find("{machine}"); at != std::string::npos)
        diagnostics.replace(at, 9, machine_folder());

    const auto result = run_scan_all({path});
    ASSERT_EQ(result.exit_status, 0) << result.err;
    const std::vector<json> lines = json_lines(result.out);
    ASSERT_EQ(lines.size(), 1u) << result.out;
    EXPECT_EQ(lines[0]["path"], path);
    EXPECT_EQ(lines[0]["status"], "failed");
    EXPECT_EQ(lines[0]["exit"], nullptr);
    EXPECT_EQ(lines[0]["diagnostics"], diagnostics);
    EXPECT_EQ(lines[0]["reason"], GetParam().reason);
}

INSTANTIATE_TEST_SUITE_P(
    Table, RefusedPaths,
    testing::Values(
        RefusedCase{"empty_path", [](const fs::path&) { return std::string(); },
                    refusal("an empty path names no module"), "empty-path"},
        RefusedCase{"nothing_at_the_path", [](const fs::path& temp) { return (temp / "Gone.vst3").string(); },
                    refusal("nothing at this path: No such file or directory"), "not-found"},
        RefusedCase{"link_to_nothing",
                    [](const fs::path& temp) {
                        fs::create_directory_symlink(temp / "Gone.vst3", temp / "Link.vst3");
                        return (temp / "Link.vst3").string();
                    },
                    refusal("nothing at this path: No such file or directory"), "not-found"},
        RefusedCase{"below_a_file",
                    [](const fs::path& temp) {
                        std::ofstream(temp / "file").put('\n');
                        return (temp / "file" / "In.vst3").string();
                    },
                    refusal("nothing at this path: Not a directory"), "not-found"},
        RefusedCase{"folder_without_bundles",
                    [](const fs::path& temp) {
                        fs::create_directories(temp / "folder" / "sub");
                        fs::create_directory_symlink(".", temp / "folder" / "sub" / "loop");
                        return (temp / "folder").string();
                    },
                    refusal("no bundle (*.vst3) in this folder or below it"), "no-bundles"},
        RefusedCase{"bundle_for_other_machines",
                    [](const fs::path& temp) {
                        const fs::path bundle = temp / "Other.vst3";
                        fs::create_directories(bundle / "Contents" / "aarch64-linux");
                        fs::create_directories(bundle / "Contents" / "x86_64-win");
                        fs::create_directories(bundle / "Contents" / "Resources");
                        return bundle.string();
                    },
                    refusal("no binary for this machine: looked for {machine}, found Contents/aarch64-linux/, "
                            "Contents/x86_64-win/"),
                    "no-binary"},
        RefusedCase{"bundle_without_machine_folders",
                    [](const fs::path& temp) {
                        fs::create_directories(temp / "Bare.vst3" / "Contents" / "Resources");
                        return (temp / "Bare.vst3").string();
                    },
                    refusal("no binary for this machine: looked for {machine}, found no machine folder"), "no-binary"},
        RefusedCase{"bundle_without_contents", [](const fs::path&) { return fixture("no_contents"); },
                    refusal("no binary for this machine: looked for {machine}, found no Contents folder"),
                    "no-binary"}));

// A bundle with the folder of this machine but no binary in it is left to
// the scanner, which says so in the SDK's words.
TEST(ModulePaths, AMachineFolderWithoutItsBinaryIsScanned)
{
    const test_support::TempDir temp;
    const fs::path bundle = temp.path() / "Hollow.vst3";
    fs::create_directories(bundle / machine_folder());
    const auto result = run_scan_all({bundle.string()});
    const std::vector<json> lines = json_lines(result.out);
    ASSERT_EQ(lines.size(), 1u) << result.out;
    EXPECT_EQ(lines[0]["exit"], 0);
    EXPECT_EQ(lines[0]["diagnostics"].get<std::string>().rfind("vst3_gui_scan_module: ", 0), 0u) << lines[0];
}

// A cache folder that is a bundle, or inside one (a link followed), is
// refused before anything is made or scanned.
TEST(ModulePaths, ACacheFolderInABundleIsRefused)
{
    const test_support::TempDir temp;
    const fs::path bundle = temp.path() / "Plug.vst3";
    make_bundle(bundle);
    fs::create_directory_symlink(bundle, temp.path() / "link");
    const std::string prefix = "plugin_scan_all: cannot use the cache folder '";
    const std::string inside = "': it is inside the module bundle '" + bundle.string() + "'\n";
    const std::vector<std::pair<std::string, std::string>> cases = {
        {bundle.string(), prefix + bundle.string() + "': it is a module bundle\n"},
        {bundle.string() + "/", prefix + bundle.string() + "/': it is a module bundle\n"},
        {(bundle / "cache").string(), prefix + (bundle / "cache").string() + inside},
        {(temp.path() / "link/not/yet").string(), prefix + (temp.path() / "link/not/yet").string() + inside},
        {(temp.path() / "New.vst3").string(), prefix + (temp.path() / "New.vst3").string() + "': it is a module bundle\n"},
    };
    for (const auto& [dir, err] : cases) {
        const auto result = run_scan_all({"--cache", dir, fixture("basic")});
        EXPECT_EQ(result.exit_status, 1) << dir;
        EXPECT_EQ(result.out, "") << dir;
        EXPECT_EQ(result.err, err) << dir;
    }
    EXPECT_FALSE(fs::exists(bundle / "scan-cache.sqlite"));
    EXPECT_FALSE(fs::exists(bundle / "cache"));
    EXPECT_FALSE(fs::exists(temp.path() / "New.vst3"));
}

test_support::ProcessResult run_with_environment(const std::vector<std::string>& args,
                                                 const std::map<std::string, std::string>& changes)
{
    let_segfaults_kill();
    test_support::ProcessOptions options;
    options.argv = {PLUGIN_SCAN_ALL_PATH};
    options.argv.insert(options.argv.end(), args.begin(), args.end());
    options.env = test_support::current_environment();
    for (const auto& [name, value] : changes) {
        if (value.empty())
            options.env->erase(name);
        else
            (*options.env)[name] = value;
    }
    return test_support::run_process(options);
}

// -c keeps the cache in the XDG folder, or below HOME without it; a
// relative XDG_CACHE_HOME counts as unset.
TEST(ModulePaths, TheDefaultCacheFolder)
{
    const test_support::TempDir temp;
    const std::string xdg = (temp.path() / "xdg").string(), home = (temp.path() / "home").string();
    auto result = run_with_environment({"-c", fixture("basic")}, {{"XDG_CACHE_HOME", xdg}, {"HOME", home}});
    EXPECT_EQ(result.exit_status, 0) << result.err;
    EXPECT_TRUE(fs::exists(xdg + "/plugin_scanner/scan-cache.sqlite"));
    result = run_with_environment({"--default-cache", fixture("basic")}, {{"XDG_CACHE_HOME", "rel"}, {"HOME", home}});
    EXPECT_EQ(result.exit_status, 0) << result.err;
    EXPECT_TRUE(fs::exists(home + "/.cache/plugin_scanner/scan-cache.sqlite"));
    EXPECT_NE(result.err.find("; 0 from the cache; 1 sandboxed\n"), std::string::npos) << result.err;
    result = run_with_environment({"-c", fixture("basic")}, {{"XDG_CACHE_HOME", xdg}, {"HOME", home}});
    EXPECT_NE(result.err.find("; 1 from the cache; 1 sandboxed\n"), std::string::npos) << result.err;
    result = run_with_environment({"-c", fixture("basic")}, {{"XDG_CACHE_HOME", ""}, {"HOME", "home"}});
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "plugin_scan_all: cannot find the default cache folder: neither XDG_CACHE_HOME nor HOME "
                          "is an absolute path\n");
}

// --quiet drops the summary, not the lines; a run that did not finish still
// says why.
TEST(ModulePaths, QuietRunsSayNothingButWhatWentWrong)
{
    auto result = run_scan_all({"-q", fixture("basic"), fixture("entry_segfault")});
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(lines_of(result.out).size(), 2u);
    EXPECT_EQ(result.err, "");
    result = run_scan_all({"--quiet", "--scanner", "/", "a.vst3"});
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.err, "plugin_scan_all: cannot run the scanner '/' for 'a.vst3': Permission denied\n"
                          "plugin_scan_all: stopped\n");
}

// The descriptor limit is weighed against the scans that the run can have
// at once, no more than its modules: no warning where all of them fit.
TEST(ModulePaths, FewModulesFitAFewDescriptors)
{
    test_support::ProcessOptions options;
    options.argv = {"/bin/sh", "-c", "ulimit -n 32 && exec \"$@\"", "sh", PLUGIN_SCAN_ALL_PATH, "--jobs", "16",
                    fixture("basic"), fixture("controller_only")};
    options.only_standard_descriptors = true;
    const auto result = test_support::run_process(options);
    EXPECT_EQ(result.exit_status, 0) << result.err;
    EXPECT_EQ(result.err.find("instead of"), std::string::npos) << result.err;
    EXPECT_EQ(lines_of(result.out).size(), 2u);
}

}  // namespace
}  // namespace scan_all_test
