// SPDX-License-Identifier: GPL-3.0-or-later
// What the table lets reach a terminal of a module's path.
#include "scan_all/output/table_format.h"

#include <gtest/gtest.h>

namespace {

using scan_all::ScanStatus;

// C1 controls (CSI U+009B clears the screen as ESC [ does, OSC U+009D sets
// the title) are escaped as C0 controls are, and a backslash is doubled so
// that no escape can be spelt by the path itself; columns are counted in
// characters as shown.
TEST(FormatTable, ControlCharactersOfPathsAreEscaped)
{
    const std::vector<scan_all::TableRow> rows = {
        {"/a/\xC2\x9B" "2J.vst3", ScanStatus::ok, 1, 0.25, false},
        {"/a/\xC2\x9D" "0;title\xC2\x9C.vst3", ScanStatus::failed, 0, 0.5, false},
        {"/a/\\x1B[2J\x1B.vst3", ScanStatus::ok, 1, 1, true},
        {"/a/\xC2\xA0nbsp.vst3", ScanStatus::ok, 1, 2, false},
    };
    EXPECT_EQ(scan_all::format_table(rows),
              "MODULE                       STATUS  CLASSES  SECONDS  CACHED\n"
              "/a/\\u009B2J.vst3             ok            1    0.250  no\n"
              "/a/\\u009D0;title\\u009C.vst3  failed        0    0.500  no\n"
              "/a/\\\\x1B[2J\\x1B.vst3         ok            1    1.000  yes\n"
              "/a/\xC2\xA0nbsp.vst3                ok            1    2.000  no\n");
}

}  // namespace
