// SPDX-License-Identifier: GPL-3.0-or-later
#include "report/report.h"

#include <gtest/gtest.h>

namespace {

using plugin_scanner::ScannedPlugin;
using plugin_scanner::serialize_report;

// Checks the exact text serialize_report gives for plugins built in memory, without any scan.
// Their five strings are set by position: name, vendor, uid, path, subcategories. The tests expect
// either JSON with an empty error or an error with empty JSON. A table of names drives the
// escaping test, and the others cover the list's form, the remaining fields and the refusal.
TEST(Report, EmptyListIsTwoBrackets)
{
    const auto report = serialize_report({});
    EXPECT_EQ(report.error, "");
    EXPECT_EQ(report.json, "[]");
}

TEST(Report, MembersInOrderCompactAndCommaSeparated)
{
    // Both entries share one path, as two classes of one module do, and empty texts are still
    // written as "".
    const std::vector<ScannedPlugin> plugins = {
        {"Gain", "Acme", "000102030405060708090A0B0C0D0E0F", "/p/A.vst3", "Fx|Dynamics"},
        {"Synth", "", "ABABABABABABABABABABABABABABABAB", "/p/A.vst3", ""},
    };
    EXPECT_EQ(serialize_report(plugins).json,
              R"([{"name":"Gain","vendor":"Acme","uid":"000102030405060708090A0B0C0D0E0F","path":"/p/A.vst3","subcategories":"Fx|Dynamics"},)"
              R"({"name":"Synth","vendor":"","uid":"ABABABABABABABABABABABABABABABAB","path":"/p/A.vst3","subcategories":""}])");
}

struct EscapeCase
{
    std::string text;
    std::string escaped;
};

// GoogleTest finds this by argument-dependent lookup and shows the input text instead of the
// struct's raw bytes.
void PrintTo(const EscapeCase& c, std::ostream* out)
{
    *out << testing::PrintToString(c.text);
}

class ReportEscapes : public testing::TestWithParam<EscapeCase>
{
};

TEST_P(ReportEscapes, NameIsWrittenAs)
{
    const EscapeCase& c = GetParam();
    const auto report = serialize_report({{c.text, "", "", "", ""}});
    EXPECT_EQ(report.json, "[{\"name\":\"" + c.escaped + R"(","vendor":"","uid":"","path":"","subcategories":""}])");
}

INSTANTIATE_TEST_SUITE_P(
    Table, ReportEscapes,
    testing::Values(
        EscapeCase{"say \"hi\"", R"(say \"hi\")"},
        EscapeCase{"back\\slash", R"(back\\slash)"},
        EscapeCase{"\b\t\n\f\r", R"(\b\t\n\f\r)"},
        EscapeCase{std::string("\0\x01\x0b\x1b\x1f", 5), R"(\u0000\u0001\u000b\u001b\u001f)"},
        EscapeCase{"a/b\x7f", "a/b\x7f"},
        EscapeCase{"Caf\xC3\xA9 \xF0\x9F\x8E\xB9", "Caf\xC3\xA9 \xF0\x9F\x8E\xB9"},
        EscapeCase{" ", " "}));

TEST(Report, AllFiveFieldsAreEscaped)
{
    const auto report = serialize_report({{"\"", "\\", "\t", "/x\"", "a\x1b"}});
    EXPECT_EQ(report.json, R"([{"name":"\"","vendor":"\\","uid":"\t","path":"/x\"","subcategories":"a\u001b"}])");
}

TEST(Report, PathThatIsNotUtf8FailsAndWritesNothing)
{
    // \xE9 opens a three-byte sequence, but a dot follows. The good first entry is not written
    // either.
    const auto report = serialize_report({{"ok", "", "", "/ok.vst3", ""}, {"bad", "", "", "/\xE9.vst3", ""}});
    EXPECT_EQ(report.error, "path contains invalid UTF-8 characters");
    EXPECT_EQ(report.json, "");
}

}  // namespace
