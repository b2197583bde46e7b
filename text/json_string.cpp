// SPDX-License-Identifier: GPL-3.0-or-later
#include "json_string.h"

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

}  // namespace

// Copies the runs between bytes that need an escape in one piece each.
void append_json_string(std::string& out, std::string_view text)
{
    out += '"';
    size_t run_start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (!needs_escape(byte))
            continue;
        out.append(text.substr(run_start, i - run_start));
        append_escape(out, byte);
        run_start = i + 1;
    }
    out.append(text.substr(run_start));
    out += '"';
}

}  // namespace textlib
