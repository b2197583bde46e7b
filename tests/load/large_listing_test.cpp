// SPDX-License-Identifier: GPL-3.0-or-later
// "--list" over a HOME whose ~/.vst3 holds 10,000 bundles in a tree of vendor
// folders: every bundle is listed exactly once, and nothing inside a bundle
// (its shared object, its resources, a bundle nested in its resources) and no
// other file of the tree is.
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vector>

namespace load_test {
namespace {

namespace fs = std::filesystem;
using test_support::TempDir;

constexpr int kBundles = 10000;
constexpr int kVendors = 100;

void touch(const fs::path& file)
{
    std::ofstream(file).put('\n');
}

// Lays out the bundles under `root` and gives their paths as the listing
// writes them. Every fourth vendor keeps half of its bundles one folder
// deeper; every tenth bundle carries resources with a bundle nested in them;
// each vendor folder also holds a text file and a folder of presets.
std::vector<std::string> lay_out_bundles(const fs::path& root, const std::string& machine_dir)
{
    std::vector<std::string> bundles;
    for (int vendor = 0; vendor < kVendors; ++vendor) {
        const fs::path vendor_dir = root / ("Vendor " + std::to_string(vendor));
        fs::create_directories(vendor_dir / "Presets");
        touch(vendor_dir / "readme.txt");
        touch(vendor_dir / "Presets" / "Default.vstpreset");
        for (int i = vendor; i < kBundles; i += kVendors) {
            const std::string stem = "Plug-" + std::to_string(i);
            const fs::path folder = (vendor % 4 == 0 && i % 2 == 0) ? vendor_dir / "Collection" : vendor_dir;
            const fs::path bundle = folder / (stem + ".vst3");
            fs::create_directories(bundle / "Contents" / machine_dir);
            touch(bundle / "Contents" / machine_dir / (stem + ".so"));
            if (i % 10 == 0) {
                fs::create_directories(bundle / "Contents" / "Resources" / "Inner.vst3" / "Contents");
                touch(bundle / "Contents" / "Resources" / "moduleinfo.json");
            }
            bundles.push_back(bundle.generic_string());
        }
    }
    return bundles;
}

std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end = text.find('\n'); end != std::string::npos; end = text.find('\n', start)) {
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    EXPECT_EQ(start, text.size()) << "the listing does not end with a newline";
    return lines;
}

bool starts_with(const std::string& text, const std::string& prefix)
{
    return text.compare(0, prefix.size(), prefix) == 0;
}

TEST(LargeListing, TenThousandBundlesEachListedOnceAndNothingInsideThem)
{
    const TempDir home("plugin_scanner_load_list.");
    const fs::path root = home.path() / ".vst3";
    const std::vector<std::string> bundles = lay_out_bundles(root, std::string(FIXTURE_MACHINE_DIR));
    ASSERT_EQ(bundles.size(), static_cast<size_t>(kBundles));

    const test_support::ProcessResult result = test_support::run_scanner({"--list"}, home.path().string());
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.err, "");

    std::map<std::string, int> times_listed;
    const std::string home_prefix = root.generic_string() + "/";
    for (const std::string& line : lines_of(result.out)) {
        if (starts_with(line, home_prefix))
            ++times_listed[line];
    }
    for (const std::string& bundle : bundles) {
        const auto found = times_listed.find(bundle);
        EXPECT_TRUE(found != times_listed.end() && found->second == 1)
            << bundle << " listed " << (found == times_listed.end() ? 0 : found->second) << " times";
        if (found != times_listed.end())
            times_listed.erase(found);
    }
    for (const auto& [path, times] : times_listed)
        ADD_FAILURE() << "listed, but not a bundle of the tree: " << path << " (" << times << " times)";
}

}  // namespace
}  // namespace load_test
