// SPDX-License-Identifier: GPL-3.0-or-later
#include "json_string.h"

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

}  // namespace
