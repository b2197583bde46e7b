// SPDX-License-Identifier: GPL-3.0-or-later
// A compact JSON text built front to back, with the scanner's string escapes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace probe {

// Separators are placed by the writer: each value follows a key inside an
// object, or is an element of an array. Keys are written as given; strings
// are made valid UTF-8 (lossily) and escaped as the scan report escapes them.
class JsonWriter
{
public:
    void begin_object();
    void end_object();
    void begin_array();
    void end_array();
    void key(std::string_view name);

    void string(std::string_view bytes);
    void boolean(bool value);
    void number(std::int64_t value);
    void number(double value);
    void null();

    // The text so far; complete once every object and array is ended.
    const std::string& text() const noexcept { return text_; }

private:
    void before_value();

    std::string text_;
    std::vector<bool> first_in_level_;  // per open object or array: nothing written in it yet
    bool after_key_ = false;
};

}  // namespace probe
