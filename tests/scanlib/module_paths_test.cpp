// SPDX-License-Identifier: GPL-3.0-or-later
// The listing in the test's own process with HOME pointed at a tree of bundles.
#include "tests/scanlib/fixture_counters.h"
#include "tests/support/temp_dir.h"
#include <vst3_gui/vst3_gui.hpp>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <vector>

namespace scanlib_test {
namespace {

namespace fs = std::filesystem;

using vst3_gui::ModulePathList;

// Sets HOME for the test's lifetime and restores it after.
class HomeOverride
{
public:
    explicit HomeOverride(const fs::path& home)
    {
        // Copied into a string, since setenv may invalidate the pointer getenv gave. An empty
        // optional records that HOME was unset, which the destructor restores with unsetenv rather
        // than with an empty value.
        if (const char* old = std::getenv("HOME"))
            old_ = old;
        ::setenv("HOME", home.c_str(), 1);
    }
    ~HomeOverride()
    {
        if (old_)
            ::setenv("HOME", old_->c_str(), 1);
        else
            ::unsetenv("HOME");
    }

private:
    std::optional<std::string> old_;
};

class HomeTree : public testing::Test
{
protected:

    std::vector<std::string> listed()
    {
        // HOME is changed only for this call. The paths are copied because the list's views end
        // with the list when the function returns.
        HomeOverride home(home_);
        ModulePathList list(vst3_gui_get_module_paths());
        EXPECT_NE(list.get(), nullptr);
        std::vector<std::string> paths;
        for (const std::string_view path : list)
            paths.emplace_back(path);
        return paths;
    }

    const test_support::TempDir home_dir_{"vst3_gui_home."};
    // Declared after home_dir_, because members are initialised in declaration order and this one
    // reads it.
    const fs::path home_ = home_dir_.path();
};

TEST_F(HomeTree, BundlesOfTheHomeTreeComeFirst)
{
    // Taken while the home tree is still empty, so it holds just the bundles found elsewhere on
    // the machine. With two of those, the second listing must have 3 + 2 = 5 paths.
    const std::vector<std::string> machine = listed();
    const fs::path root = home_ / ".vst3";
    std::vector<std::string> expected = {(root / "One.vst3").string(), (root / "a" / "Two.vst3").string(),
                                         (root / "a" / "b" / "Three \xE9.vst3").string()};
    for (const auto& bundle : expected)
        fs::create_directories(fs::path(bundle) / "Contents" / "Resources");
    // A bundle inside another bundle must not be listed; if it were, the count would be one too
    // high.
    fs::create_directories(root / "One.vst3" / "Contents" / "Inner.vst3");

    const std::vector<std::string> paths = listed();
    ASSERT_EQ(paths.size(), expected.size() + machine.size());
    std::vector<std::string> home_part(paths.begin(), paths.begin() + expected.size());
    // The order within the home tree is not fixed, so both sides are sorted; the machine's part
    // must keep its order.
    std::sort(home_part.begin(), home_part.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(home_part, expected);
    EXPECT_EQ(std::vector<std::string>(paths.begin() + expected.size(), paths.end()), machine);
}

TEST_F(HomeTree, ListingRunsNoModuleCode)
{
    FixtureCounters counters("basic");
    const Counts before = counters.now();
    const fs::path machine_dir = home_ / ".vst3" / "basic.vst3" / "Contents" / kMachineDir;
    fs::create_directories(machine_dir);
    fs::copy_file(fixture_shared_object("basic"), machine_dir / "basic.so");
    const std::vector<std::string> paths = listed();
    ASSERT_FALSE(paths.empty());
    EXPECT_EQ(paths.front(), (home_ / ".vst3" / "basic.vst3").string());
    EXPECT_EQ(counters.now(), before);
}

}  // namespace
}  // namespace scanlib_test
