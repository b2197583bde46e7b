// SPDX-License-Identifier: GPL-3.0-or-later
// A report is used only as plugin_scanner writes it for the module scanned:
// each way a report of module code's making can differ, and what is said
// of it.
#include "scan_all/result/report_check.h"

#include "report/report.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using plugin_scanner::ScannedPlugin;

constexpr const char* kUid = "000102030405060708090A0B0C0D0E0F";

// The report that the scanner writes for these classes.
std::string written(const std::vector<ScannedPlugin>& plugins)
{
    return plugin_scanner::serialize_report(plugins).json;
}

ScannedPlugin plugin(std::string name, std::string path = "/a.vst3")
{
    return {std::move(name), "Vendor", kUid, std::move(path), "Fx|Delay"};
}

std::string object(const std::string& members)
{
    return "{" + members + "}";
}

const std::string kMembers = R"("name":"A","vendor":"V","uid":"000102030405060708090A0B0C0D0E0F","path":"/a.vst3","subcategories":"")";

struct CheckCase
{
    std::string name;
    std::string line;
    std::optional<std::size_t> classes;  // unset: not usable
    std::string problem;                 // what is said of an unusable one
    std::string path = "/a.vst3";
};

std::ostream& operator<<(std::ostream& out, const CheckCase& c) { return out << c.name; }

class ReportCheck : public testing::TestWithParam<CheckCase>
{
};

TEST_P(ReportCheck, UsesOnlyTheScannersBytes)
{
    const CheckCase& c = GetParam();
    const scan_all::ReportCheck checked = scan_all::check_report(c.line, c.path);
    EXPECT_EQ(checked.classes, c.classes);
    EXPECT_EQ(checked.problem, c.problem);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ReportCheck,
    testing::Values(
        CheckCase{"empty", "[]", 0, ""},
        CheckCase{"one", written({plugin("A")}), 1, ""},
        CheckCase{"two", written({plugin("A"), plugin("B")}), 2, ""},
        CheckCase{"escapes_as_written", written({plugin("q\"\\\x01\n\t\x7F/\xE2\x80\xA8")}), 1, ""},
        CheckCase{"path_made_utf8", written({plugin("A", "/\xEF\xBF\xBD.vst3")}), 1, "", "/\xE9.vst3"},
        CheckCase{"nothing", "", std::nullopt, "not JSON"},
        CheckCase{"not_json", "hello", std::nullopt, "not JSON"},
        CheckCase{"cut_short", "[{\"name\":", std::nullopt, "not JSON"},
        CheckCase{"not_an_array", "{}", std::nullopt, "not a JSON array"},
        CheckCase{"a_string", "\"[]\"", std::nullopt, "not a JSON array"},
        CheckCase{"spaced", "[ ]", std::nullopt, "bytes between the tokens or after the array"},
        CheckCase{"space_after", "[] ", std::nullopt, "bytes between the tokens or after the array"},
        CheckCase{"space_before", " []", std::nullopt, "bytes before the array"},
        CheckCase{"byte_order_mark", "\xEF\xBB\xBF[]", std::nullopt, "bytes before the array"},
        CheckCase{"carriage_return_between_classes", "[" + object(kMembers) + ",\r" + object(kMembers) + "]",
                  std::nullopt,
                  "class 2: not written as the scanner writes it (bytes between the tokens, other escapes)"},
        CheckCase{"carriage_return_between_members", "[{\"name\":\"A\",\r" + kMembers.substr(11) + "}]", std::nullopt,
                  "class 1: not written as the scanner writes it (bytes between the tokens, other escapes)"},
        CheckCase{"no_comma_bytes", "[" + object(kMembers) + " ," + object(kMembers) + "]", std::nullopt,
                  "bytes between the tokens"},
        CheckCase{"other_escape", "[" + object("\"name\":\"\\u0041" + kMembers.substr(9)) + "]", std::nullopt,
                  "class 1: not written as the scanner writes it (bytes between the tokens, other escapes)"},
        CheckCase{"escaped_slash", "[" + object("\"name\":\"\\/" + kMembers.substr(9)) + "]", std::nullopt,
                  "class 1: not written as the scanner writes it (bytes between the tokens, other escapes)"},
        CheckCase{"nul_after", std::string("[]\0[]", 5), std::nullopt, "bytes between the tokens or after the array"},
        CheckCase{"element_not_an_object", "[1]", std::nullopt, "class 1: not an object"},
        CheckCase{"nested_deep", std::string(100000, '[') + std::string(100000, ']'), std::nullopt,
                  "class 1: not an object"},
        CheckCase{"uid_not_hexadecimal", "[" + object(R"("name":"A","vendor":"V","uid":"not-a-uid","path":"/a.vst3","subcategories":"")") + "]",
                  std::nullopt, "class 1: its uid is not 32 uppercase hexadecimal digits"},
        CheckCase{"uid_lowercase", "[" + object(R"("name":"A","vendor":"V","uid":"000102030405060708090a0b0c0d0e0f","path":"/a.vst3","subcategories":"")") + "]",
                  std::nullopt, "class 1: its uid is not 32 uppercase hexadecimal digits"},
        CheckCase{"extra_member", "[" + object(kMembers + R"(,"extra":"x")") + "]", std::nullopt,
                  "class 1: other members than name, vendor, uid, path and subcategories, in that order"},
        CheckCase{"member_given_twice", "[" + object(R"("name":"A","name":"B")") + "]", std::nullopt,
                  "class 1: other members than name, vendor, uid, path and subcategories, in that order"},
        CheckCase{"members_reordered", "[" + object(R"("vendor":"V","name":"A")") + "]", std::nullopt,
                  "class 1: other members than name, vendor, uid, path and subcategories, in that order"},
        CheckCase{"member_missing", "[" + object(R"("name":"A","vendor":"V","uid":"000102030405060708090A0B0C0D0E0F","path":"/a.vst3")") + "]",
                  std::nullopt, "class 1: fewer members than name, vendor, uid, path and subcategories"},
        CheckCase{"name_a_number", "[" + object("\"name\":42" + kMembers.substr(10)) + "]", std::nullopt,
                  "class 1: a member that is not a string"},
        CheckCase{"name_null", "[" + object("\"name\":null" + kMembers.substr(10)) + "]", std::nullopt,
                  "class 1: a member that is not a string"},
        CheckCase{"name_an_object", "[" + object("\"name\":{}" + kMembers.substr(10)) + "]", std::nullopt,
                  "class 1: a member that is not a string"},
        CheckCase{"second_class_wrong", "[" + object(kMembers) + ",2]", std::nullopt, "class 2: not an object"},
        CheckCase{"another_modules_path", written({plugin("A", "/usr/lib/vst3/Other.vst3")}), std::nullopt,
                  "class 1: its path is not the module's"},
        CheckCase{"path_not_made_utf8", written({plugin("A", "/a.vst3")}), std::nullopt,
                  "class 1: its path is not the module's", "/a.vst3\xE9"}),
    [](const testing::TestParamInfo<CheckCase>& info) { return info.param.name; });

}  // namespace
