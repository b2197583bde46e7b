// SPDX-License-Identifier: GPL-3.0-or-later
// JSON string literals with the escapes the scan report uses.
#pragma once

#include <string>
#include <string_view>

namespace textlib {

// Appends `text` as a quoted JSON string: '"' and '\' are escaped, the
// control bytes as \b \t \n \f \r or \u00xx (lowercase hex), and every other
// byte, '/' and 0x7F included, stands as it is.
void append_json_string(std::string& out, std::string_view text);

// Any bytes as one line of JSON: `bytes` made UTF-8 (to_utf8_lossy), then
// quoted as above. For texts from outside shown in a message.
std::string json_quoted(std::string_view bytes);

}  // namespace textlib
