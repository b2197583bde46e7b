// The JSON pieces of the output lines: string escaping and the check that a
// scanner's report is one JSON array.
#pragma once

#include "json_string.h"

#include <cstddef>
#include <optional>
#include <string_view>

namespace scan_all {

// Strings are escaped exactly as in the scanner's own report.
using plugin_scanner::append_json_string;

// Number of elements when `text` is exactly one JSON array (valid UTF-8, no
// text before or after it), else nothing.
std::optional<std::size_t> json_array_length(std::string_view text);

}  // namespace scan_all
