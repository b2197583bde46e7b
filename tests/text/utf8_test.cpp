// SPDX-License-Identifier: GPL-3.0-or-later
#include "text/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using textlib::is_valid_utf8;
using textlib::to_utf8_lossy;

// Checks the lossy conversion and the validity test against each other, over a table of short byte
// strings and over long ASCII text with one sequence put in at each offset. The expected texts are
// built from this replacement character, one for each maximal subpart.
const std::string kFFFD = "\xEF\xBF\xBD";

struct LossyCase
{
    const char* label;
    std::string input;
    std::string expected;
};

void PrintTo(const LossyCase& c, std::ostream* out)
{
    *out << c.label;
}

class LossyConversion : public testing::TestWithParam<LossyCase>
{
};

TEST_P(LossyConversion, ReplacesEachMaximalSubpartOnce)
{
    const LossyCase& c = GetParam();
    EXPECT_EQ(to_utf8_lossy(c.input), c.expected);
    // Input is valid exactly when conversion leaves it unchanged, so a row with equal input and
    // expected text also tests acceptance.
    EXPECT_EQ(is_valid_utf8(c.input), c.input == c.expected);
    EXPECT_TRUE(is_valid_utf8(to_utf8_lossy(c.input)));
}

// In E0 80 AF, 80 is below the A0 that must at least follow E0, so each byte is replaced alone:
// three in all. F0 9F 8E is a good start cut short by C3, so it becomes one, and C3 A9 is read
// afresh. Literals are split, as in "\xE2\x82" "A", because a hex escape would otherwise take in
// the A.
INSTANTIATE_TEST_SUITE_P(
    Table, LossyConversion,
    testing::Values(
        LossyCase{"empty", "", ""},
        LossyCase{"ascii", "Gain 2", "Gain 2"},
        LossyCase{"nul and control bytes kept", std::string("a\0\x1b\x7f", 4), std::string("a\0\x1b\x7f", 4)},
        LossyCase{"two, three and four byte forms", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x8E\xB9", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x8E\xB9"},
        LossyCase{"latin-1 e acute", "\xE9", kFFFD},
        LossyCase{"latin-1 inside text", "Caf\xE9 Bar", "Caf" + kFFFD + " Bar"},
        LossyCase{"truncated three byte form then ascii", "\xE2\x82" "A", kFFFD + "A"},
        LossyCase{"truncated four byte form at end", "x\xF0\x9F\x8E", "x" + kFFFD},
        LossyCase{"lone continuation bytes", "\x80\xBF", kFFFD + kFFFD},
        LossyCase{"overlong two byte lead", "\xC0\xAF", kFFFD + kFFFD},
        LossyCase{"overlong three byte form", "\xE0\x80\xAF", kFFFD + kFFFD + kFFFD},
        LossyCase{"encoded surrogate", "\xED\xA0\x80", kFFFD + kFFFD + kFFFD},
        LossyCase{"above U+10FFFF", "\xF4\x90\x80\x80", kFFFD + kFFFD + kFFFD + kFFFD},
        LossyCase{"invalid lead bytes", "\xF5\xFF", kFFFD + kFFFD},
        LossyCase{"valid prefix then bad byte", "\xF0\x9F\x8E" "\xC3\xA9", kFFFD + "\xC3\xA9"},
        LossyCase{"last code point", "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"}),
    [](const testing::TestParamInfo<LossyCase>& info) {
        // Test names may hold only letters, digits and underscores: "latin-1 e acute" becomes
        // latin_1_e_acute. Labels must still differ after this.
        std::string name;
        for (const char ch : std::string(info.param.label))
            name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
        return name;
    });

TEST(LossyConversion, IsIdempotent)
{
    // Three replacements: E2 82 cut short by the space, E9 cut short by F0, and FF; the four byte
    // form between them stays.
    const std::string once = to_utf8_lossy("\xE2\x82 \xE9\xF0\x9F\x8E\xB9\xFF");
    EXPECT_EQ(to_utf8_lossy(once), once);
}

// A sequence is seen at every offset of a long ASCII text, its last bytes
// included.
TEST(LossyConversion, FindsASequenceAtAnyOffsetOfLongText)
{
    const std::string ascii(100, 'a');
    for (std::size_t at = 0; at < ascii.size(); ++at) {
        SCOPED_TRACE("offset " + std::to_string(at));
        // E9 leads a three byte form, but an 'a' always follows it here, so only E9 is replaced
        // and no 'a' is lost.
        const std::string bad = ascii.substr(0, at) + "\xE9" + ascii.substr(at);
        EXPECT_FALSE(is_valid_utf8(bad));
        EXPECT_EQ(to_utf8_lossy(bad), ascii.substr(0, at) + kFFFD + ascii.substr(at));
        const std::string good = ascii.substr(0, at) + "\xC3\xA9" + ascii.substr(at);
        EXPECT_TRUE(is_valid_utf8(good));
        EXPECT_EQ(to_utf8_lossy(good), good);
    }
    EXPECT_TRUE(is_valid_utf8(ascii));
}

}  // namespace
