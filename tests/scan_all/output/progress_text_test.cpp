// SPDX-License-Identifier: GPL-3.0-or-later
#include "scan_all/output/progress.h"

#include <gtest/gtest.h>

namespace {

// Runs terminal_text over a table of paths, each paired with the exact text expected for a
// terminal; the expected text also serves as the printed form of a case.
struct ShownCase
{
    std::string path;
    std::string shown;
};

// Cases print as what the terminal gets, not as raw bytes.
void PrintTo(const ShownCase& c, std::ostream* out)
{
    *out << c.shown;
}

class TerminalText : public testing::TestWithParam<ShownCase>
{
};

TEST_P(TerminalText, ControlCharactersAreShownEscaped)
{
    EXPECT_EQ(scan_all::terminal_text(GetParam().path), GetParam().shown);
}

// Valid UTF-8 beyond the C1 range passes unchanged, while the lone byte E9 becomes U+FFFD. A
// backslash is doubled so that a path spelling out an escape differs from one holding the real
// control character.
INSTANTIATE_TEST_SUITE_P(
    Table, TerminalText,
    testing::Values(ShownCase{"/usr/lib/vst3/Plain.vst3", "/usr/lib/vst3/Plain.vst3"},
                    ShownCase{"/a/\x1b]0;owned\x07.vst3", "/a/\\x1b]0;owned\\x07.vst3"},
                    ShownCase{"/a/\x1b[2J.vst3", "/a/\\x1b[2J.vst3"},
                    ShownCase{"tab\tnew\nline\rdel\x7f", "tab\\x09new\\x0aline\\x0ddel\\x7f"},
                    // C1 controls: CSI (U+009B) and OSC (U+009D) as UTF-8.
                    ShownCase{"c1 \xc2\x9b" "2J \xc2\x9d", "c1 \\u009b2J \\u009d"},
                    ShownCase{"caf\xc3\xa9 \xc2\xa0nbsp", "caf\xc3\xa9 \xc2\xa0nbsp"},
                    ShownCase{"bad \xe9 byte", "bad \xef\xbf\xbd byte"},
                    ShownCase{"back\\slash", "back\\\\slash"}));

}  // namespace
