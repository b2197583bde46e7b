/*
 * Feeds texts to json_array_length and compares the element count that comes back, or nullopt
 * where the text as a whole is not one valid JSON array. Two tables drive the same parameterised
 * test, one of accepted texts and one of refused ones. A separate test covers nesting depth, with
 * texts too long to write out.
 */
#include "json_text.h"

#include <gtest/gtest.h>

namespace {

using scan_all::json_array_length;

struct ArrayCase
{
    // A std::string and not a C string, because one case has a zero byte after the closing bracket
    // that must count as part of the text.
    std::string text;
    // Zero is the length of an empty array and differs from nullopt, which means refused.
    std::optional<std::size_t> length;
};

// Cases print as their input, not as raw bytes.
void PrintTo(const ArrayCase& c, std::ostream* out)
{
    *out << testing::PrintToString(c.text);
}

class JsonArray : public testing::TestWithParam<ArrayCase>
{
};

TEST_P(JsonArray, LengthIs)
{
    EXPECT_EQ(json_array_length(GetParam().text), GetParam().length) << GetParam().text;
}

// Only the outermost elements count: the long mixed array has six numbers, three literals, an
// empty string, one array and one object, which makes 12.
INSTANTIATE_TEST_SUITE_P(
    Valid, JsonArray,
    testing::Values(
        ArrayCase{"[]", 0},
        ArrayCase{" [ ] ", 0},
        ArrayCase{R"([{"name":"a","vendor":"b"}])", 1},
        ArrayCase{R"([{"name":"\"\\\/\b\f\n\r\t\u00e9"},{}])", 2},
        ArrayCase{R"([1,-0,0.5,-2e10,3E+2,4e-1,true,false,null,"",[[]],{"a":{"b":[]}}])", 12},
        ArrayCase{"[\"Caf\xC3\xA9\"]", 1},
        ArrayCase{"[\t1,\r2 ]", 2}));

INSTANTIATE_TEST_SUITE_P(
    Invalid, JsonArray,
    testing::Values(
        ArrayCase{"", std::nullopt},
        ArrayCase{"{}", std::nullopt},          // not an array
        ArrayCase{"\"[]\"", std::nullopt},
        ArrayCase{"[", std::nullopt},
        ArrayCase{"[]]", std::nullopt},
        ArrayCase{"[] []", std::nullopt},       // two values
        ArrayCase{"[],", std::nullopt},
        ArrayCase{"[1,]", std::nullopt},
        ArrayCase{"[,1]", std::nullopt},
        ArrayCase{"[01]", std::nullopt},
        ArrayCase{"[1.]", std::nullopt},
        ArrayCase{"[.5]", std::nullopt},
        ArrayCase{"[-]", std::nullopt},
        ArrayCase{"[1e]", std::nullopt},
        ArrayCase{"[tru]", std::nullopt},
        ArrayCase{"[nul]", std::nullopt},
        ArrayCase{"[True]", std::nullopt},
        ArrayCase{"['a']", std::nullopt},
        ArrayCase{"[\"a]", std::nullopt},
        ArrayCase{"[\"a\tb\"]", std::nullopt},  // raw control byte in a string
        ArrayCase{R"(["\x"])", std::nullopt},
        ArrayCase{R"(["\u12"])", std::nullopt},
        ArrayCase{R"(["\u12G4"])", std::nullopt},
        ArrayCase{R"([{"a"}])", std::nullopt},
        ArrayCase{R"([{"a":1,}])", std::nullopt},
        ArrayCase{R"([{1:2}])", std::nullopt},
        ArrayCase{"[\"\xE9\"]", std::nullopt},  // not UTF-8
        ArrayCase{std::string("[]\0", 3), std::nullopt}));

TEST(JsonArray, NestingIsBounded)
{
    // The outermost array holds one element however deep it goes, hence 1. The limit lies
    // somewhere between these two depths, and past it the answer is a refusal.
    EXPECT_EQ(json_array_length(std::string(200, '[') + std::string(200, ']')), 1u);
    EXPECT_EQ(json_array_length(std::string(100000, '[') + std::string(100000, ']')), std::nullopt);
}

}  // namespace
