// The JSON pieces of the output lines: string escaping and the check that a
// scanner's report is one JSON array.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace scan_all {

// Appends `text` as a JSON string: quote, backslash and the control bytes are
// escaped as the scanner escapes them (\b \t \n \f \r, others as \u00xx in
// lowercase hex); every other byte is copied unchanged.
void append_json_string(std::string& out, std::string_view text);

// Number of elements when `text` is exactly one JSON array (valid UTF-8, no
// text before or after it), else nothing.
std::optional<std::size_t> json_array_length(std::string_view text);

}  // namespace scan_all
