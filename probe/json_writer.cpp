// SPDX-License-Identifier: GPL-3.0-or-later
#include "probe/json_writer.h"

#include "text/json_string.h"
#include "text/utf8.h"

#include <charconv>
#include <cmath>

namespace probe {

// Builds JSON by appending to one string, with a stack of one flag per open object or array.
// Values, keys and opening brackets pass through before_value, which adds a comma unless the item
// is the first in its level or follows its key. For [1,2], begin_array pushes true, 1 clears it,
// and 2 finds it false and gets the comma. Callers must pair each begin with its end.
void JsonWriter::before_value()
{
    if (after_key_) {
        after_key_ = false;
        return;
    }
    if (!first_in_level_.empty()) {
        if (!first_in_level_.back())
            text_ += ',';
        first_in_level_.back() = false;
    }
}

void JsonWriter::begin_object()
{
    before_value();
    text_ += '{';
    first_in_level_.push_back(true);
}

void JsonWriter::end_object()
{
    text_ += '}';
    first_in_level_.pop_back();
}

void JsonWriter::begin_array()
{
    before_value();
    text_ += '[';
    first_in_level_.push_back(true);
}

void JsonWriter::end_array()
{
    text_ += ']';
    first_in_level_.pop_back();
}

void JsonWriter::key(std::string_view name)
{
    before_value();
    textlib::append_json_string(text_, name);
    text_ += ':';
    after_key_ = true;
}

void JsonWriter::string(std::string_view bytes)
{
    before_value();
    textlib::append_json_string(text_, textlib::to_utf8_lossy(bytes));
}

void JsonWriter::boolean(bool value)
{
    before_value();
    text_ += value ? "true" : "false";
}

void JsonWriter::number(std::int64_t value)
{
    before_value();
    text_ += std::to_string(value);
}

// The shortest form that reads back as the same number; JSON has none for
// infinities and NaN, which become null.
void JsonWriter::number(double value)
{
    // Checked before before_value, because null() calls that itself; a second call could add a
    // stray comma.
    if (!std::isfinite(value))
        return null();
    before_value();
    char digits[32];
    // to_chars writes no terminating zero, so result.ptr marks the end.
    const auto result = std::to_chars(std::begin(digits), std::end(digits), value);
    text_.append(digits, result.ptr);
}

void JsonWriter::null()
{
    before_value();
    text_ += "null";
}

}  // namespace probe
