// SPDX-License-Identifier: GPL-3.0-or-later
#include "text/json_string.h"

#include "text/utf8.h"

namespace textlib {
namespace {

bool needs_escape(unsigned char byte) noexcept
{
    return byte < 0x20 || byte == '"' || byte == '\\';
}

void append_escape(std::string& out, unsigned char byte)
{
    static constexpr char kHex[] = "0123456789abcdef";
    switch (byte) {
    case '"': out += "\\\""; break;
    case '\\': out += "\\\\"; break;
    case '\b': out += "\\b"; break;
    case '\t': out += "\\t"; break;
    case '\n': out += "\\n"; break;
    case '\f': out += "\\f"; break;
    case '\r': out += "\\r"; break;
    default:
        out += "\\u00";
        out += kHex[byte >> 4];
        out += kHex[byte & 0x0F];
    }
}

// The position of the first byte at or after `i` that needs an escape, or
// text.size().
size_t next_escape(std::string_view text, size_t i) noexcept
{
    while (i < text.size() && !needs_escape(static_cast<unsigned char>(text[i])))
        ++i;
    return i;
}

}  // namespace

// Copies the runs between bytes that need an escape in one piece each.
void append_json_string(std::string& out, std::string_view text)
{
    out += '"';
    size_t run_start = 0;
    for (size_t i = next_escape(text, 0); i < text.size(); i = next_escape(text, i + 1)) {
        out.append(text.substr(run_start, i - run_start));
        append_escape(out, static_cast<unsigned char>(text[i]));
        run_start = i + 1;
    }
    out.append(text.substr(run_start));
    out += '"';
}

std::string json_quoted(std::string_view bytes)
{
    std::string quoted;
    append_json_string(quoted, to_utf8_lossy(bytes));
    return quoted;
}

}  // namespace textlib
