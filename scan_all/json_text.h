// The check that a scanner's report is one JSON array.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace scan_all {

// Number of elements when `text` is exactly one JSON array (valid UTF-8, no
// text before or after it), else nothing.
std::optional<std::size_t> json_array_length(std::string_view text);

}  // namespace scan_all
