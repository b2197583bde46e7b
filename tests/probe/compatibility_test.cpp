// SPDX-License-Identifier: GPL-3.0-or-later
// The probe's reader of compatibility JSON against the SDK's own
// (ModuleInfoLib::parseCompatibilityJson), which the probe leaves out for
// its <iostream>: the same declarations, or the same error text, for each
// text below.
#include "probe/compatibility.h"
#include "probe/plugin_instance.h"

#include "public.sdk/source/vst/moduleinfo/moduleinfoparser.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

// One row of the table below: a JSON text and whether it should parse. What it parses to is not in
// the row, because the expected declarations and error texts are taken from the SDK at run time.
struct CompatibilityCase
{
    // Becomes the suffix of the test's name, so it must be unique in the table and hold only
    // letters, digits and underscores.
    const char* name;
    const char* json;
    // Checked against the SDK's own result before the probe's reader is called, so a wrong value
    // here fails the case at once.
    bool parses;
};

// What the probe wrote before it had a reader of its own: the SDK's
// declarations, or its error text without the final newlines.
struct SdkResult
{
    std::vector<description::Compatibility> declarations;
    std::string error;  // empty: parsed
};

// Runs the SDK's parser with its messages caught in a string. Exactly one part of the result is
// meaningful: the error when parsing failed, else the declarations.
SdkResult sdk_parse(std::string_view json)
{
    std::ostringstream errors;
    const auto parsed = Steinberg::ModuleInfoLib::parseCompatibilityJson(json, &errors);
    SdkResult result;
    if (!parsed) {
        result.error = errors.str();
        // Removes the whole run of trailing line ends, since the probe's message is compared
        // without them. Line breaks inside the message stay.
        while (!result.error.empty() && (result.error.back() == '\n' || result.error.back() == '\r'))
            result.error.pop_back();
        return result;
    }
    for (const auto& entry : *parsed)
        result.declarations.push_back({entry.newCID, entry.oldCID});
    return result;
}

class CompatibilityJson : public testing::TestWithParam<CompatibilityCase>
{
};

TEST_P(CompatibilityJson, ReadsAsTheSdkReads)
{
    const CompatibilityCase& c = GetParam();
    const SdkResult sdk = sdk_parse(c.json);
    // An empty error stands for "parsed". The test stops here on a mismatch because the flag picks
    // which of the two comparisons below is made.
    ASSERT_EQ(sdk.error.empty(), c.parses) << sdk.error;
    if (c.parses) {
        const std::vector<description::Compatibility> ours = probe::parse_compatibility(c.json);
        // Has to stop the test on a mismatch, as the loop indexes both vectors up to the size of
        // ours.
        ASSERT_EQ(ours.size(), sdk.declarations.size());
        for (size_t i = 0; i < ours.size(); ++i) {
            EXPECT_EQ(ours[i].new_uid, sdk.declarations[i].new_uid) << i;
            EXPECT_EQ(ours[i].old_uids, sdk.declarations[i].old_uids) << i;
        }
        return;
    }
    try {
        // Only the throw matters, so the returned value is dropped. Reaching the next line means
        // that the text was accepted, which is a failure.
        probe::parse_compatibility(c.json);
        ADD_FAILURE() << "parsed";
    } catch (const probe::ProbeError& error) {
        // The right side is a std::string, so the texts are compared by content.
        EXPECT_EQ(error.what(), "its JSON does not parse: " + sdk.error);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Probe, CompatibilityJson,
    testing::Values(
        CompatibilityCase{"one", R"([{"New": "A0", "Old": ["B0"]}])", true},
        CompatibilityCase{"two_with_several_old",
                          R"([{"New": "A0", "Old": ["B0", "B1"]}, {"Old": ["C0"], "New": "A1"}])", true},
        CompatibilityCase{"empty_array", "[]", true},
        CompatibilityCase{"other_keys_ignored", R"([{"New": "A0", "Extra": 1, "Old": ["B0"]}])", true},
        CompatibilityCase{"last_new_and_every_old", R"([{"New": "A0", "Old": ["B0"], "New": "A1", "Old": ["B1"]}])",
                          true},
        CompatibilityCase{"json5", "[ // comment\n {New: 'A0', Old: ['B0',],},\n]", true},
        CompatibilityCase{"escapes_and_nul", R"([{"New": "A\u0000\"0", "Old": ["\u00e9"]}])", true},
        CompatibilityCase{"truncated", R"([{"New": "A0", "Old": ["B0"])", false},
        CompatibilityCase{"trailing_characters", "[] x", false},
        CompatibilityCase{"empty_text", "", false},
        CompatibilityCase{"bad_escape", R"([{"New": "\q"}])", false},
        CompatibilityCase{"not_an_array", R"({"New": "A0", "Old": ["B0"]})", false},
        CompatibilityCase{"element_not_an_object", "[\n  1\n]", false},
        CompatibilityCase{"new_not_a_text", R"([{"New": 5, "Old": ["B0"]}])", false},
        CompatibilityCase{"old_not_an_array", R"([{"New": "A0", "Old": "B0"}])", false},
        CompatibilityCase{"old_element_not_a_text", "[{\"New\": \"A0\",\n \"Old\": [\"B0\", null]}]", false},
        CompatibilityCase{"new_missing", R"([{"Old": ["B0"]}])", false},
        CompatibilityCase{"new_empty", R"([{"New": "", "Old": ["B0"]}])", false},
        CompatibilityCase{"old_missing", R"([{"New": "A0"}])", false},
        CompatibilityCase{"old_empty", R"([{"New": "A0", "Old": []}])", false},
        CompatibilityCase{"second_entry_bad", "[{\"New\": \"A0\", \"Old\": [\"B0\"]},\n  {\"New\": \"A1\"}]", false}),
    [](const testing::TestParamInfo<CompatibilityCase>& info) { return std::string(info.param.name); });

// The wording itself, which the comparison above takes from the SDK.
TEST(CompatibilityJsonText, SaysWhatFailedAndWhere)
{
    // Gives the error text, or "parsed" when nothing is thrown, so that an unexpected success
    // shows up as a readable mismatch.
    const auto error_of = [](const char* json) {
        try {
            probe::parse_compatibility(json);
        } catch (const probe::ProbeError& error) {
            return std::string(error.what());
        }
        return std::string("parsed");
    };
    // The brace of the faulty object is at offset 4, after the bracket, the newline and two
    // spaces. Its line starts at offset 2, so "row" is the column counted from 1: 4 - 2 + 1 = 3.
    EXPECT_EQ(error_of("[\n  {\"New\": \"A0\"}]"),
              "its JSON does not parse: Expect Old CID here\noffset:4\nline:2\nrow:3");
    // The stray x is at offset 3 of the first line. In this message the row number counts from 0,
    // so it equals the offset, unlike in the one above.
    EXPECT_EQ(error_of("[] x"), "its JSON does not parse: error  : json_parse_error_unexpected_trailing_characters\n"
                                "offset : 3\nline no: 1\nrow no : 3");
}

}  // namespace
