// SPDX-License-Identifier: GPL-3.0-or-later
// The C interface's answers where there is nothing to answer: null lists,
// indices outside the list, null paths. Never null, never a crash.
#include "tests/scanlib/fixture_counters.h"
#include <vst3_gui/vst3_gui.hpp>

#include <climits>
#include <gtest/gtest.h>
#include <memory>

namespace scanlib_test {
namespace {

using ScanGetter = const char* (*)(const Vst3ScanList*, int32_t);

// Pairs a getter with the label that failure messages print. The getters share one signature, so a
// single loop can hold all of them to the same rules.
struct ScanGetterCase
{
    const char* name;
    ScanGetter get;
};

const ScanGetterCase kScanGetters[] = {
    {"name", vst3_gui_scan_get_name},         {"vendor", vst3_gui_scan_get_vendor},
    {"uid", vst3_gui_scan_get_uid},           {"path", vst3_gui_scan_get_path},
    {"subcategories", vst3_gui_scan_get_subcategories},
};

// 0 and 1 would be good indices in a list of two entries, so a null list has to be handled
// whatever the index is; the extremes would catch index arithmetic that overflows.
const int32_t kIndicesOfNullList[] = {0, 1, -1, INT32_MIN, INT32_MAX};

using vst3_gui::ModulePathList;
using vst3_gui::ScanList;

TEST(Interface, NullListsCountZeroGiveEmptyStringsAndFreeToNothing)
{
    vst3_gui_scan_free(nullptr);
    vst3_gui_module_paths_free(nullptr);
    EXPECT_EQ(vst3_gui_scan_count(nullptr), 0);
    EXPECT_EQ(vst3_gui_module_paths_count(nullptr), 0);
    for (const auto& getter : kScanGetters) {
        for (int32_t index : kIndicesOfNullList) {
            const char* text = getter.get(nullptr, index);
            // Null and empty are different answers, and only the empty string is right, so null
            // ends the test at once.
            ASSERT_NE(text, nullptr) << getter.name << " " << index;
            EXPECT_STREQ(text, "") << getter.name << " " << index;
        }
    }
    for (int32_t index : kIndicesOfNullList) {
        const char* path = vst3_gui_module_paths_get(nullptr, index);
        ASSERT_NE(path, nullptr) << index;
        EXPECT_STREQ(path, "") << index;
    }
}

TEST(Interface, NullPathGivesNullAndNoMessage)
{
    testing::internal::CaptureStderr();
    Vst3ScanList* list = vst3_gui_scan_module(nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(list, nullptr);
    // Does nothing for the expected null; if the check above failed, it frees the list that came
    // back.
    vst3_gui_scan_free(list);
}

TEST(Interface, IndicesOutsideAScanListGiveEmptyStrings)
{
    ScanList list(vst3_gui_scan_module(fixture_bundle("two_audio").c_str()));
    ASSERT_NE(list.get(), nullptr);
    const int32_t count = vst3_gui_scan_count(list.get());
    ASSERT_EQ(count, 2);
    for (const auto& getter : kScanGetters) {
        // With two entries the good indices are 0 and 1, so count (2) is the first index past the
        // end and count + 1 is 3.
        for (int32_t index : {-1, count, count + 1, INT32_MIN, INT32_MAX}) {
            const char* text = getter.get(list.get(), index);
            ASSERT_NE(text, nullptr) << getter.name << " " << index;
            EXPECT_STREQ(text, "") << getter.name << " " << index;
        }
        EXPECT_STRNE(getter.get(list.get(), 0), "") << getter.name;  // every text of entry 0 is set
    }
}

TEST(Interface, IndicesOutsideAPathListGiveEmptyStrings)
{
    ModulePathList list(vst3_gui_get_module_paths());
    // How many modules are installed depends on the machine and may be 0, so only indices outside
    // the list are checked, and even an empty listing has to give a list.
    ASSERT_NE(list.get(), nullptr);
    const int32_t count = vst3_gui_module_paths_count(list.get());
    for (int32_t index : {-1, count, count + 1, INT32_MIN, INT32_MAX}) {
        const char* path = vst3_gui_module_paths_get(list.get(), index);
        ASSERT_NE(path, nullptr) << index;
        EXPECT_STREQ(path, "") << index;
    }
}

TEST(Interface, GetterStringsStayPutUntilTheListIsFreed)
{
    ScanList list(vst3_gui_scan_module(fixture_bundle("basic").c_str()));
    ASSERT_EQ(vst3_gui_scan_count(list.get()), 1);
    const char* name = vst3_gui_scan_get_name(list.get(), 0);
    ScanList other(vst3_gui_scan_module(fixture_bundle("two_audio").c_str()));
    // Compares addresses, not texts: a second scan must not move the first list's strings. The
    // next line checks that the bytes there are unchanged too.
    EXPECT_EQ(vst3_gui_scan_get_name(list.get(), 0), name);
    EXPECT_STREQ(name, "Basic Audio");
}

// The C++ layer gives what the getters give, borrowed from the list, for
// every index and no more.
TEST(Interface, OwningListsIterateOverTheGettersTexts)
{
    const ScanList list = ScanList::scan(fixture_bundle("two_audio").c_str());
    ASSERT_EQ(list.size(), 2);
    int32_t index = 0;
    for (const vst3_gui::ScanEntry& entry : list) {
        // Equal data pointers show that the entry's views point at the strings the getters return
        // and not at copies.
        EXPECT_EQ(entry.name.data(), vst3_gui_scan_get_name(list.get(), index));
        EXPECT_EQ(entry.vendor.data(), vst3_gui_scan_get_vendor(list.get(), index));
        EXPECT_EQ(entry.uid.data(), vst3_gui_scan_get_uid(list.get(), index));
        EXPECT_EQ(entry.path.data(), vst3_gui_scan_get_path(list.get(), index));
        EXPECT_EQ(entry.subcategories.data(), vst3_gui_scan_get_subcategories(list.get(), index));
        ++index;
    }
    EXPECT_EQ(index, 2);

    const ModulePathList paths = ModulePathList::installed();
    index = 0;
    for (const std::string_view path : paths) {
        EXPECT_EQ(path.data(), vst3_gui_module_paths_get(paths.get(), index));
        ++index;
    }
    // Catches a loop that stops early or runs too far; with nothing installed both sides are 0.
    EXPECT_EQ(index, paths.size());

    // A null path gives an owner without a list, which tests false, has size 0 and can still be
    // iterated, with no rounds.
    const ScanList none = ScanList::scan(nullptr);
    EXPECT_FALSE(none);
    EXPECT_EQ(none.size(), 0);
    EXPECT_TRUE(none.begin() == none.end());
}

}  // namespace
}  // namespace scanlib_test
