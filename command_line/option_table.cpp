// SPDX-License-Identifier: GPL-3.0-or-later
#include "command_line/option_table.h"

namespace command_line {
namespace {

// With `column` 20, the label "-j, --jobs N" uses 2 + 12 = 14 characters and gets 6 spaces. A
// label of 17 uses 19, and 19 + 2 is past 20, so it gets two spaces and its help starts at 21.
void append_entry(std::string& text, std::string_view label, std::string_view help, std::size_t column)
{
    text += "  ";
    text += label;
    // The help starts at `column`, or two spaces past a label that reaches it.
    const std::size_t used = 2 + label.size();
    text.append(used + 2 <= column ? column - used : 2, ' ');
    for (std::size_t start = 0;;) {
        // On the last line `end` is npos, and substr cuts the huge length down to what is left.
        const std::size_t end = help.find('\n', start);
        text += help.substr(start, end - start);
        text += '\n';
        if (end == std::string_view::npos)
            break;
        start = end + 1;
        text.append(column, ' ');
    }
}

}  // namespace

void append_help(std::string& text, const Option& option, std::size_t column)
{
    // The first word decides for all of them, so the words of one option need help either
    // throughout or not at all.
    const bool per_word = option.words.size() > 0 && !option.words.begin()->help.empty();
    if (per_word) {
        for (const Word& word : option.words) {
            std::string label(option.long_name);
            label += ' ';
            label += word.word;
            append_entry(text, label, word.help, column);
        }
        return;
    }
    std::string label;
    if (option.short_name != 0) {
        label += '-';
        label += option.short_name;
        label += ", ";
    }
    label += option.long_name;
    if (!option.value_name.empty()) {
        label += ' ';
        label += option.value_name;
    }
    append_entry(text, label, option.help, column);
}

std::string word_list(const Option& option)
{
    std::string list;
    std::size_t left = option.words.size();
    for (const Word& word : option.words) {
        list += word.word;
        --left;
        // With three words `left` is 2, 1 and 0 after them, which gives ", ", " or " and nothing:
        // "a, b or c".
        if (left > 1)
            list += ", ";
        else if (left == 1)
            list += " or ";
    }
    return list;
}

}  // namespace command_line
