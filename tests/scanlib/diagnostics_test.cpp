// SPDX-License-Identifier: GPL-3.0-or-later
// Scans whose lines go to the caller: the same texts as on standard error,
// each with its kind, and nothing written.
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

void keep(void* context, int32_t kind, const char* line)
{
    static_cast<std::vector<ScanDiagnostic>*>(context)->push_back({kind, line});
}

struct DiagnosticsCase
{
    const char* name;
    std::string path;  // a fixture's bundle, or a path of no bundle
    bool gives_list;
    std::vector<int32_t> kinds;
};

std::ostream& operator<<(std::ostream& out, const DiagnosticsCase& c) { return out << c.name; }

class ScanWithDiagnostics : public testing::TestWithParam<DiagnosticsCase>
{
};

// What the plain scan writes to stderr, line by line, is what the caller is
// handed, with the kind of each line; the list is the plain scan's.
TEST_P(ScanWithDiagnostics, HandsOnTheLinesOfStandardErrorWithTheirKinds)
{
    const DiagnosticsCase& c = GetParam();
    testing::internal::CaptureStderr();
    const ScanList plain(vst3_gui_scan_module(c.path.c_str()));
    const std::string plain_err = testing::internal::GetCapturedStderr();

    std::vector<ScanDiagnostic> diagnostics;
    testing::internal::CaptureStderr();
    errno = EINVAL;
    const ScanList list(vst3_gui_scan_module_with_diagnostics(c.path.c_str(), keep, &diagnostics));
    const int error = errno;
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(error, 0);

    EXPECT_EQ(static_cast<bool>(list), c.gives_list);
    EXPECT_EQ(static_cast<bool>(plain), c.gives_list);
    EXPECT_EQ(list.size(), plain.size());
    std::vector<int32_t> kinds;
    std::string joined;
    for (const ScanDiagnostic& diagnostic : diagnostics) {
        kinds.push_back(diagnostic.kind);
        EXPECT_NE(diagnostic.line.back(), '\n') << diagnostic.line;
        joined += diagnostic.line + "\n";
    }
    EXPECT_EQ(kinds, c.kinds);
    EXPECT_EQ(joined, plain_err);
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, ScanWithDiagnostics,
    testing::Values(
        DiagnosticsCase{"basic", fixture_bundle("basic"), true, {}},
        DiagnosticsCase{"no_bundle", "/nonexistent/Missing.vst3", false, {VST3_GUI_DIAGNOSTIC_NOT_LOADED}},
        // The loader's message on a line of its own.
        DiagnosticsCase{"text_so", fixture_bundle("text_so"), false, {VST3_GUI_DIAGNOSTIC_NOT_LOADED}},
        DiagnosticsCase{"entry_false", fixture_bundle("entry_false"), false, {VST3_GUI_DIAGNOSTIC_NOT_LOADED}},
        DiagnosticsCase{"absurd_count", fixture_bundle("absurd_count"), true, {VST3_GUI_DIAGNOSTIC_CLASSES_CUT}},
        DiagnosticsCase{"entry_throws_std", fixture_bundle("entry_throws_std"), false,
                        {VST3_GUI_DIAGNOSTIC_EXCEPTION}},
        DiagnosticsCase{"factory_throws_own_plain", fixture_bundle("factory_throws_own_plain"), false,
                        {VST3_GUI_DIAGNOSTIC_UNKNOWN_EXCEPTION}}),
    [](const testing::TestParamInfo<DiagnosticsCase>& info) { return std::string(info.param.name); });

// Without a function the lines go to stderr, as from the plain scan; a null
// path gives null and says nothing.
TEST(DiagnosticFunction, NullFunctionWritesToStandardErrorAndNullPathSaysNothing)
{
    const std::string path = fixture_bundle("entry_false");
    testing::internal::CaptureStderr();
    const ScanList plain(vst3_gui_scan_module(path.c_str()));
    const std::string plain_err = testing::internal::GetCapturedStderr();
    testing::internal::CaptureStderr();
    const ScanList list(vst3_gui_scan_module_with_diagnostics(path.c_str(), nullptr, nullptr));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), plain_err);
    EXPECT_FALSE(list);

    std::vector<ScanDiagnostic> diagnostics;
    testing::internal::CaptureStderr();
    errno = EINVAL;
    const ScanList none(vst3_gui_scan_module_with_diagnostics(nullptr, keep, &diagnostics));
    EXPECT_EQ(errno, 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_FALSE(none);
    EXPECT_TRUE(diagnostics.empty());
}

// The C++ layer collects them; its list is the scan's, freed with it.
TEST(DiagnosticFunction, CppLayerCollectsTheLines)
{
    const std::string path = fixture_bundle("entry_throws_std");
    std::vector<ScanDiagnostic> diagnostics;
    testing::internal::CaptureStderr();
    const ScanList list = ScanList::scan(path.c_str(), diagnostics);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_FALSE(list);
    ASSERT_EQ(diagnostics.size(), 1u);
    EXPECT_EQ(diagnostics[0].kind, VST3_GUI_DIAGNOSTIC_EXCEPTION);
    EXPECT_EQ(diagnostics[0].line,
              "vst3_gui_scan_module: exception for '" + path + "': fixture: ModuleEntry failed");

    const ScanList two = ScanList::scan(fixture_bundle("two_audio").c_str(), diagnostics);
    EXPECT_EQ(two.size(), 2);
    EXPECT_EQ(diagnostics.size(), 1u);  // nothing said, nothing added
}

}  // namespace
}  // namespace scanlib_test
