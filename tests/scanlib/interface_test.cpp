// The C interface's answers where there is nothing to answer: null lists,
// indices outside the list, null paths. Never null, never a crash.
#include "fixture_counters.h"
#include "vst3_gui.h"

#include <climits>
#include <gtest/gtest.h>
#include <memory>

namespace scanlib_test {
namespace {

using ScanGetter = const char* (*)(const Vst3ScanList*, int32_t);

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

const int32_t kIndicesOfNullList[] = {0, 1, -1, INT32_MIN, INT32_MAX};

struct ScanListFree
{
    void operator()(Vst3ScanList* list) const { vst3_gui_scan_free(list); }
};
using ScanList = std::unique_ptr<Vst3ScanList, ScanListFree>;

struct PathListFree
{
    void operator()(Vst3ModulePathList* list) const { vst3_gui_module_paths_free(list); }
};
using PathList = std::unique_ptr<Vst3ModulePathList, PathListFree>;

TEST(Interface, NullListsCountZeroGiveEmptyStringsAndFreeToNothing)
{
    vst3_gui_scan_free(nullptr);
    vst3_gui_module_paths_free(nullptr);
    EXPECT_EQ(vst3_gui_scan_count(nullptr), 0);
    EXPECT_EQ(vst3_gui_module_paths_count(nullptr), 0);
    for (const auto& getter : kScanGetters) {
        for (int32_t index : kIndicesOfNullList) {
            const char* text = getter.get(nullptr, index);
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
    vst3_gui_scan_free(list);
}

TEST(Interface, IndicesOutsideAScanListGiveEmptyStrings)
{
    ScanList list(vst3_gui_scan_module(fixture_bundle("two_audio").c_str()));
    ASSERT_NE(list, nullptr);
    const int32_t count = vst3_gui_scan_count(list.get());
    ASSERT_EQ(count, 2);
    for (const auto& getter : kScanGetters) {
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
    PathList list(vst3_gui_get_module_paths());
    ASSERT_NE(list, nullptr);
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
    EXPECT_EQ(vst3_gui_scan_get_name(list.get(), 0), name);
    EXPECT_STREQ(name, "Basic Audio");
}

}  // namespace
}  // namespace scanlib_test
