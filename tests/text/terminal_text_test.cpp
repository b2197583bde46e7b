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
                    ShownCase{"back\\slash \\x1B", "back\\\\slash \\\\x1B"},
                    // Bidirectional controls reorder what follows them and the
                    // separators break the line: each is escaped as C1 is.
                    ShownCase{"\xd8\x9c \xe2\x80\x8e \xe2\x80\x8f", "\\u061C \\u200E \\u200F"},
                    ShownCase{"\xe2\x80\xaa\xe2\x80\xab\xe2\x80\xac\xe2\x80\xad\xe2\x80\xae",
                              "\\u202A\\u202B\\u202C\\u202D\\u202E"},
                    ShownCase{"\xe2\x81\xa6\xe2\x81\xa7\xe2\x81\xa8\xe2\x81\xa9", "\\u2066\\u2067\\u2068\\u2069"},
                    ShownCase{"line\xe2\x80\xa8" "para\xe2\x80\xa9", "line\\u2028para\\u2029"},
                    // Their neighbours stand as they are: U+061B, U+061D,
                    // U+200D, U+2010, U+2027, U+202F, U+2065, U+206A; and so do
                    // U+302E and U+1202E, whose last bytes are those of U+202E.
                    ShownCase{"\xd8\x9b\xd8\x9d \xe2\x80\x8d\xe2\x80\x90 \xe2\x80\xa7\xe2\x80\xaf",
                              "\xd8\x9b\xd8\x9d \xe2\x80\x8d\xe2\x80\x90 \xe2\x80\xa7\xe2\x80\xaf"},
                    ShownCase{"\xe2\x81\xa5\xe2\x81\xaa \xe3\x80\xae \xf0\x92\x80\xae",
                              "\xe2\x81\xa5\xe2\x81\xaa \xe3\x80\xae \xf0\x92\x80\xae"},
                    // A name that turns the rest of its row around, among text
                    // that is kept: two-byte, three-byte and four-byte forms.
                    ShownCase{"/a/Caf\xc3\xa9 \xe2\x80\xae" "3pm.exe\xe2\x80\xac \xf0\x9f\x8e\xb9\xe2\x82\xac.vst3",
                              "/a/Caf\xc3\xa9 \\u202E3pm.exe\\u202C \xf0\x9f\x8e\xb9\xe2\x82\xac.vst3"},
                    // Cut short, or written overlong, a sequence is not UTF-8
                    // and becomes U+FFFD as any other bytes that are not.
                    ShownCase{"end \xe2\x80", "end \xef\xbf\xbd"},
                    ShownCase{"cut \xe2\x81" "A \xd8", "cut \xef\xbf\xbd" "A \xef\xbf\xbd"},
                    ShownCase{"long \xf0\x82\x80\xae", "long \xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"}));

}  // namespace
