// SPDX-License-Identifier: GPL-3.0-or-later
// Scans that tell why they gave null as a code: the reason of each way a
// module fails, while the list, the lines, their kinds and errno stay those
// of the scans without it.
#include "tests/scanlib/fixture_counters.h"
#include <vst3_gui/vst3_gui.hpp>

#include <cerrno>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace scanlib_test {
namespace {

using vst3_gui::ScanDiagnostic;
using vst3_gui::ScanList;

constexpr int32_t kUnset = -1;

void keep(void* context, int32_t kind, const char* line)
{
    static_cast<std::vector<ScanDiagnostic>*>(context)->push_back({kind, line});
}

struct ReasonCase
{
    const char* name;
    std::string path;  // a fixture's bundle, or a path of no bundle
    int32_t reason;
};

std::ostream& operator<<(std::ostream& out, const ReasonCase& c) { return out << c.name; }

class ScanWithReason : public testing::TestWithParam<ReasonCase>
{
};

// With its lines on stderr, the scan writes what vst3_gui_scan_module writes
// and sets errno as it does; with a function, it hands on what
// vst3_gui_scan_module_with_diagnostics hands on. Both tell the same reason,
// which is NONE exactly when there is a list.
TEST_P(ScanWithReason, TellsTheReasonAndChangesNothingElse)
{
    const ReasonCase& c = GetParam();
    testing::internal::CaptureStderr();
    errno = EINVAL;
    const ScanList plain(vst3_gui_scan_module(c.path.c_str()));
    const int plain_errno = errno;
    const std::string plain_err = testing::internal::GetCapturedStderr();

    int32_t reason = kUnset;
    testing::internal::CaptureStderr();
    errno = EINVAL;
    const ScanList list(vst3_gui_scan_module_with_reason(c.path.c_str(), nullptr, nullptr, &reason));
    const int list_errno = errno;
    EXPECT_EQ(testing::internal::GetCapturedStderr(), plain_err);
    EXPECT_EQ(list_errno, plain_errno);
    EXPECT_EQ(reason, c.reason);
    EXPECT_EQ(static_cast<bool>(list), reason == VST3_GUI_REASON_NONE);
    EXPECT_EQ(static_cast<bool>(list), static_cast<bool>(plain));
    EXPECT_EQ(list.size(), plain.size());

    // What the module itself writes to stderr is left there.
    std::vector<ScanDiagnostic> expected, handed;
    testing::internal::CaptureStderr();
    const ScanList with_diagnostics(vst3_gui_scan_module_with_diagnostics(c.path.c_str(), keep, &expected));
    const std::string module_err = testing::internal::GetCapturedStderr();
    int32_t handed_reason = kUnset;
    testing::internal::CaptureStderr();
    const ScanList with_reason(vst3_gui_scan_module_with_reason(c.path.c_str(), keep, &handed, &handed_reason));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), module_err);
    EXPECT_EQ(handed_reason, c.reason);
    ASSERT_EQ(handed.size(), expected.size());
    for (size_t i = 0; i < handed.size(); ++i) {
        EXPECT_EQ(handed[i].kind, expected[i].kind);
        EXPECT_EQ(handed[i].line, expected[i].line);
    }
    // A failed scan's reason goes with the kind of its last line.
    if (c.reason == VST3_GUI_REASON_EXCEPTION) {
        ASSERT_FALSE(handed.empty());
        EXPECT_TRUE(handed.back().kind == VST3_GUI_DIAGNOSTIC_EXCEPTION
                    || handed.back().kind == VST3_GUI_DIAGNOSTIC_UNKNOWN_EXCEPTION);
    } else if (c.reason != VST3_GUI_REASON_NONE) {
        ASSERT_FALSE(handed.empty());
        EXPECT_EQ(handed.back().kind, VST3_GUI_DIAGNOSTIC_NOT_LOADED);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Scanned, ScanWithReason,
    testing::Values(ReasonCase{"basic", fixture_bundle("basic"), VST3_GUI_REASON_NONE},
                    ReasonCase{"empty_factory", fixture_bundle("empty_factory"), VST3_GUI_REASON_NONE},
                    ReasonCase{"controller_only", fixture_bundle("controller_only"), VST3_GUI_REASON_NONE},
                    ReasonCase{"absurd_count", fixture_bundle("absurd_count"), VST3_GUI_REASON_NONE},
                    // Its stderr says otherwise; the library knows better.
                    ReasonCase{"fake_skip_line_no_audio", fixture_bundle("fake_skip_line_no_audio"),
                               VST3_GUI_REASON_NONE}),
    [](const testing::TestParamInfo<ReasonCase>& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    NotLoaded, ScanWithReason,
    testing::Values(
        ReasonCase{"missing", "/nonexistent/Missing.vst3", VST3_GUI_REASON_NOT_A_BUNDLE},
        ReasonCase{"plain_directory", std::string(FIXTURE_MODULES_DIR) + "/plain_directory",
                   VST3_GUI_REASON_NOT_A_BUNDLE},
        ReasonCase{"no_arch", fixture_bundle("no_arch"), VST3_GUI_REASON_NOT_A_BUNDLE},
        ReasonCase{"regular_file", fixture_bundle("regular_file"), VST3_GUI_REASON_NOT_A_BUNDLE},
        // Refused by dlopen, and by the check before it.
        ReasonCase{"text_so", fixture_bundle("text_so"), VST3_GUI_REASON_LOAD_FAILED},
        ReasonCase{"wrong_so_name", fixture_bundle("wrong_so_name"), VST3_GUI_REASON_LOAD_FAILED},
        ReasonCase{"truncated_so", fixture_bundle("truncated_so"), VST3_GUI_REASON_LOAD_FAILED},
        ReasonCase{"fifo_so", fixture_bundle("fifo_so"), VST3_GUI_REASON_LOAD_FAILED},
        ReasonCase{"missing_module_entry", fixture_bundle("missing_module_entry"), VST3_GUI_REASON_NO_ENTRY_POINT},
        ReasonCase{"missing_module_exit", fixture_bundle("missing_module_exit"), VST3_GUI_REASON_NO_ENTRY_POINT},
        ReasonCase{"missing_get_plugin_factory", fixture_bundle("missing_get_plugin_factory"),
                   VST3_GUI_REASON_NO_ENTRY_POINT},
        ReasonCase{"entry_false", fixture_bundle("entry_false"), VST3_GUI_REASON_ENTRY_FAILED},
        ReasonCase{"flood_entry_false", fixture_bundle("flood_entry_false"), VST3_GUI_REASON_ENTRY_FAILED},
        ReasonCase{"factory_null", fixture_bundle("factory_null"), VST3_GUI_REASON_NO_FACTORY},
        ReasonCase{"factory_refuses_iid", fixture_bundle("factory_refuses_iid"), VST3_GUI_REASON_NO_FACTORY},
        ReasonCase{"partial_no_factory", fixture_bundle("partial_no_factory"), VST3_GUI_REASON_NO_FACTORY}),
    [](const testing::TestParamInfo<ReasonCase>& info) { return std::string(info.param.name); });

// Thrown by the entry, the factory function, or the factory while it is
// read; a std::exception or anything else.
INSTANTIATE_TEST_SUITE_P(
    Exceptions, ScanWithReason,
    testing::Values(ReasonCase{"entry_throws_std", fixture_bundle("entry_throws_std"), VST3_GUI_REASON_EXCEPTION},
                    ReasonCase{"entry_throws_int", fixture_bundle("entry_throws_int"), VST3_GUI_REASON_EXCEPTION},
                    ReasonCase{"factory_throws_own_plain", fixture_bundle("factory_throws_own_plain"),
                               VST3_GUI_REASON_EXCEPTION},
                    ReasonCase{"count_throws", fixture_bundle("count_throws"), VST3_GUI_REASON_EXCEPTION},
                    ReasonCase{"class_info_throws_int", fixture_bundle("class_info_throws_int"),
                               VST3_GUI_REASON_EXCEPTION}),
    [](const testing::TestParamInfo<ReasonCase>& info) { return std::string(info.param.name); });

// A null path is the one reason without a line; a null reason is not
// written, and the C++ layer gives the code the C call gives.
TEST(ScanReason, NullPathIsNotLoadedAndNullReasonIsLeftAlone)
{
    std::vector<ScanDiagnostic> diagnostics;
    int32_t reason = kUnset;
    testing::internal::CaptureStderr();
    errno = EINVAL;
    const ScanList none(vst3_gui_scan_module_with_reason(nullptr, keep, &diagnostics, &reason));
    EXPECT_EQ(errno, 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_FALSE(none);
    EXPECT_TRUE(diagnostics.empty());
    EXPECT_EQ(reason, VST3_GUI_REASON_NOT_LOADED);

    const ScanList unasked(vst3_gui_scan_module_with_reason(fixture_bundle("two_audio").c_str(), keep, &diagnostics,
                                                            nullptr));
    EXPECT_EQ(unasked.size(), 2);

    reason = kUnset;
    testing::internal::CaptureStderr();
    const ScanList failed = ScanList::scan(fixture_bundle("entry_false").c_str(), reason);
    EXPECT_NE(testing::internal::GetCapturedStderr(), "");
    EXPECT_FALSE(failed);
    EXPECT_EQ(reason, VST3_GUI_REASON_ENTRY_FAILED);
    const ScanList scanned = ScanList::scan(fixture_bundle("two_audio").c_str(), reason);
    EXPECT_EQ(scanned.size(), 2);
    EXPECT_EQ(reason, VST3_GUI_REASON_NONE);
}

}  // namespace
}  // namespace scanlib_test
