// SPDX-License-Identifier: GPL-3.0-or-later
#include "text/terminal_text.h"

#include <gtest/gtest.h>

namespace {

struct ShownCase
{
    std::string text;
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
    EXPECT_EQ(textlib::terminal_text(GetParam().text), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(
    Table, TerminalText,
    testing::Values(ShownCase{"/usr/lib/vst3/Plain.vst3", "/usr/lib/vst3/Plain.vst3"},
                    ShownCase{"/a/\x1b]0;owned\x07.vst3", "/a/\\x1B]0;owned\\x07.vst3"},
                    ShownCase{"/a/\x1b[2J.vst3", "/a/\\x1B[2J.vst3"},
                    ShownCase{"tab\tnew\nline\rdel\x7f", "tab\\x09new\\x0Aline\\x0Ddel\\x7F"},
                    ShownCase{std::string("nul\0end", 7), "nul\\x00end"},
                    // C1 controls: CSI (U+009B), OSC (U+009D) and the ends of
                    // the range as UTF-8; U+00A0 is no longer one.
                    ShownCase{"c1 \xc2\x9b" "2J \xc2\x9d", "c1 \\u009B2J \\u009D"},
                    ShownCase{"\xc2\x80\xc2\x9f\xc2\xa0", "\\u0080\\u009F\xc2\xa0"},
                    ShownCase{"caf\xc3\xa9 \xc2\xa0nbsp", "caf\xc3\xa9 \xc2\xa0nbsp"},
                    // Not UTF-8: a lone 0x9B is U+FFFD, not a control.
                    ShownCase{"bad \xe9 byte \x9b", "bad \xef\xbf\xbd byte \xef\xbf\xbd"},
                    ShownCase{"back\\slash \\x1B", "back\\\\slash \\\\x1B"}));

}  // namespace
