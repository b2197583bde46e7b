// SPDX-License-Identifier: GPL-3.0-or-later
#include "command_line/option_table.h"

#include <gtest/gtest.h>

namespace {

using command_line::Option;
using command_line::Value;

// Both words carry help text, so append_help gives each a line of its own; the newline in the
// second one also tests the continuation line.
constexpr command_line::Word kModes[] = {{"check", "say whether it matches"}, {"prefer", "use it\nwhere it can"}};
// Without help texts the words add no lines: a row that uses them shows just the option's own
// help.
constexpr command_line::Word kFormats[] = {{"jsonl", {}}, {"table", {}}};
constexpr command_line::Word kThree[] = {{"a", {}}, {"b", {}}, {"c", {}}};

struct HelpCase
{
    Option option;
    std::size_t column;
    // The whole expected output, final newline included.
    std::string lines;
};

// Cases print as their option, not as raw bytes.
void PrintTo(const HelpCase& c, std::ostream* out)
{
    *out << c.option.long_name << " at column " << c.column;
}

class HelpLines : public testing::TestWithParam<HelpCase>
{
};

TEST_P(HelpLines, AreLaidOutAtTheColumn)
{
    std::string text;
    // The help is appended, so text starts out empty and the comparison covers this one option
    // alone.
    command_line::append_help(text, GetParam().option, GetParam().column);
    EXPECT_EQ(text, GetParam().lines);
}

// Column 23 means the help starts after 23 characters: "  -q, --quiet" takes 13, so 10 spaces
// follow. "  --moduleinfo prefer" takes 21 and leaves just two spaces. "  --sandbox BUNDLE" fills
// all 18 of its column, so its first line of help starts after 20.
INSTANTIATE_TEST_SUITE_P(
    Table, HelpLines,
    testing::Values(
        HelpCase{{"--quiet", 'q', Value::none, {}, "no progress"}, 23, "  -q, --quiet          no progress\n"},
        // Further lines start at the column.
        HelpCase{{"--timeout", 0, Value::number, "SECONDS", "time limit\n(default: 30)"}, 23,
                 "  --timeout SECONDS    time limit\n"
                 "                       (default: 30)\n"},
        // A label too long for the column: two spaces after it, the next
        // lines at the column all the same.
        HelpCase{{"--sandbox", 0, Value::folder, "BUNDLE", "run it\nin the sandbox"}, 18,
                 "  --sandbox BUNDLE  run it\n"
                 "                  in the sandbox\n"},
        HelpCase{{"--report-fd", 0, Value::number, "N", "tell"}, 18, "  --report-fd N   tell\n"},
        // Words with help of their own: a line of their own each.
        HelpCase{{"--moduleinfo", 0, Value::word, {}, {}, kModes}, 23,
                 "  --moduleinfo check   say whether it matches\n"
                 "  --moduleinfo prefer  use it\n"
                 "                       where it can\n"},
        HelpCase{{"--format", 0, Value::word, "FORMAT", "jsonl or table", kFormats}, 23,
                 "  --format FORMAT      jsonl or table\n"},
        HelpCase{{"--", 0, Value::none, {}, "paths follow"}, 10, "  --      paths follow\n"}));

TEST(OptionTable, NamesWordsAndTheirList)
{
    constexpr Option jobs{"--jobs", 'j', Value::number, "N", "scans"};
    EXPECT_TRUE(jobs.named("--jobs"));
    EXPECT_TRUE(jobs.named("-j"));
    // Near misses: a name matches only as a whole, with no prefix, no joined value and no missing
    // dash.
    for (const char* other : {"-jobs", "--job", "--jobs=1", "-j4", "j", "--", "-"})
        EXPECT_FALSE(jobs.named(other)) << other;
    // "--" ends the options: no argument names its row.
    constexpr Option end{"--", 0, Value::none, {}, "paths follow"};
    EXPECT_FALSE(end.named("--"));
    EXPECT_TRUE(end.ends_options());

    constexpr Option format{"--format", 0, Value::word, "FORMAT", "", kFormats};
    // A fatal check, as the next line dereferences the pointer.
    ASSERT_NE(format.word("table"), nullptr);
    EXPECT_EQ(format.word("table")->word, "table");
    // Case counts, and a miss gives null.
    EXPECT_EQ(format.word("Table"), nullptr);
    EXPECT_EQ(format.word(""), nullptr);
    EXPECT_EQ(command_line::word_list(format), "jsonl or table");
    // Commas separate the words up to the last, which "or" introduces; two words get no comma at
    // all.
    EXPECT_EQ(command_line::word_list(Option{"--x", 0, Value::word, "X", "", kThree}), "a, b or c");
}

}  // namespace
