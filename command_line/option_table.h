// SPDX-License-Identifier: GPL-3.0-or-later
// A program's options as one table: each option's names, the value it takes
// and the help text. A program pairs each row with how it applies the option;
// its parsing, its --help list and its completion all read the same rows.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace command_line {

// What an option's value is, for the completion to offer.
enum class Value : unsigned char
{
    none,    // the option takes no value
    number,  // nothing to offer
    file,    // a file (or a folder: the files are reached through them)
    folder,
    word,    // one of the option's words
};

// A word that an option takes. One with help of its own has a line of its
// own in --help ("--moduleinfo check").
struct Word
{
    std::string_view word;
    std::string_view help;  // empty: the option's help covers it
};

// The words of an option, as a constexpr array.
class Words
{
public:
    constexpr Words() noexcept = default;
    template <std::size_t N>
    constexpr Words(const Word (&words)[N]) noexcept : first_(words), count_(N)
    {
    }

    constexpr const Word* begin() const noexcept { return first_; }
    constexpr const Word* end() const noexcept { return first_ + count_; }
    constexpr std::size_t size() const noexcept { return count_; }

private:
    const Word* first_ = nullptr;
    std::size_t count_ = 0;
};

struct Option
{
    std::string_view long_name;  // "--jobs"; "--", which ends the options, has a row for --help too
    char short_name;             // 'j', or 0 for none
    Value value;
    std::string_view value_name;  // "N" as --help shows it; a word option with help per word has none
    std::string_view help;        // one or more lines, apart by '\n', wrapped as --help shows them
    Words words = {};             // those of Value::word

    constexpr bool takes_value() const noexcept { return value != Value::none; }
    constexpr bool ends_options() const noexcept { return long_name == "--"; }
    // Whether `argument` is exactly one of its names ("--jobs", "-j"); "--"
    // is not an option's name.
    constexpr bool named(std::string_view argument) const noexcept
    {
        return !ends_options()
               && (argument == long_name
                   || (short_name != 0 && argument.size() == 2 && argument[0] == '-' && argument[1] == short_name));
    }
    // The word of `words` that `value` is; null when it is none of them.
    constexpr const Word* word(std::string_view value) const noexcept
    {
        for (const Word& word : words) {
            if (word.word == value)
                return &word;
        }
        return nullptr;
    }
};

// Appends the lines of --help for `option` to `text`: two spaces, its names
// and value ("-j, --jobs N"; for each word that has help of its own
// "--moduleinfo check"), the help from `column` on (two spaces past a longer
// label), and each further line of the help indented to `column`.
void append_help(std::string& text, const Option& option, std::size_t column);

// The help lines of every row of `rows` (each of which has `form`, its Option), in order.
template <typename Rows>
std::string help_lines(const Rows& rows, std::size_t column)
{
    std::string text;
    for (const auto& row : rows)
        append_help(text, row.form, column);
    return text;
}

// "check or prefer", "a, b or c": the words of `option` for a message.
std::string word_list(const Option& option);

}  // namespace command_line
