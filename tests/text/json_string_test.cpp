// SPDX-License-Identifier: GPL-3.0-or-later
#include "text/json_string.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using textlib::append_json_string;

struct EscapeCase
{
    std::string text;
    std::string escaped;
};

// Cases print as their input, not as raw bytes.
void PrintTo(const EscapeCase& c, std::ostream* out)
{
    *out << testing::PrintToString(c.text);
}

class JsonString : public testing::TestWithParam<EscapeCase>
{
};

TEST_P(JsonString, IsWrittenAs)
{
    std::string out = "x";
    append_json_string(out, GetParam().text);
    EXPECT_EQ(out, "x\"" + GetParam().escaped + "\"");
}

// The same escapes as the scanner's report.
INSTANTIATE_TEST_SUITE_P(
    Table, JsonString,
    testing::Values(EscapeCase{"", ""},
                    EscapeCase{"say \"hi\"", R"(say \"hi\")"},
                    EscapeCase{"back\\slash", R"(back\\slash)"},
                    EscapeCase{"\b\t\n\f\r", R"(\b\t\n\f\r)"},
                    EscapeCase{std::string("\0\x01\x0b\x1b\x1f", 5), R"(\u0000\u0001\u000b\u001b\u001f)"},
                    EscapeCase{"a/b\x7f", "a/b\x7f"},
                    EscapeCase{"Caf\xC3\xA9 \xF0\x9F\x8E\xB9", "Caf\xC3\xA9 \xF0\x9F\x8E\xB9"}));

// Each kind of escape is found at every offset of a long text, and a byte
// above the escapes beside it changes nothing.
TEST(JsonString, FindsAnEscapeAtAnyOffsetOfLongText)
{
    const std::string plain(40, 'a');
    for (const auto& [byte, escaped] : {std::pair{'"', std::string(R"(\")")}, {'\\', R"(\\)"},
                                        {'\x1f', R"(\u001f)"}, {'\0', R"(\u0000)"}}) {
        for (std::size_t at = 0; at <= plain.size(); ++at) {
            SCOPED_TRACE("byte " + std::to_string(static_cast<int>(byte)) + " at " + std::to_string(at));
            const std::string text = plain.substr(0, at) + byte + "\x20\x7f\xff" + plain.substr(at);
            std::string out;
            append_json_string(out, text);
            EXPECT_EQ(out, "\"" + plain.substr(0, at) + escaped + "\x20\x7f\xff" + plain.substr(at) + "\"");
        }
    }
}

// Bytes that are not UTF-8 become U+FFFD first, each maximal subpart once,
// so that the quoted text is always one line of valid UTF-8.
TEST(JsonQuoted, MakesAnyBytesOneLineOfUtf8)
{
    EXPECT_EQ(textlib::json_quoted(""), "\"\"");
    EXPECT_EQ(textlib::json_quoted("key\n\"x\""), R"("key\n\"x\"")");
    EXPECT_EQ(textlib::json_quoted("a\xFF\xE2\x82 \xC3\xA9"), "\"a\xEF\xBF\xBD\xEF\xBF\xBD \xC3\xA9\"");
}

}  // namespace
