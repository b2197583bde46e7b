// SPDX-License-Identifier: GPL-3.0-or-later
#include "text/terminal_text.h"

#include "text/utf8.h"

namespace textlib {
namespace {

constexpr char kHex[] = "0123456789ABCDEF";

void append_escape(std::string& out, std::string_view prefix, unsigned char byte)
{
    out += prefix;
    out += kHex[byte >> 4];
    out += kHex[byte & 0x0F];
}

// Characters beyond ASCII that a terminal acts on or lays out by: the C1
// controls, the bidirectional marks, embeddings, overrides and isolates
// (which reorder what follows them, the columns of a table included) and the
// line and paragraph separators (which some terminals break the line at).
bool shown_escaped(char32_t c) noexcept
{
    return (c >= 0x80 && c <= 0x9F) || c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x2028 && c <= 0x202E)
           || (c >= 0x2066 && c <= 0x2069);
}

void append_code_point_escape(std::string& out, char32_t c)
{
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4)
        out += kHex[(c >> shift) & 0x0F];
}

}  // namespace

std::string terminal_text(std::string_view text)
{
    // Valid UTF-8 from here on: a lead byte has all its continuation bytes.
    const std::string utf8 = to_utf8_lossy(text);
    std::string shown;
    shown.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        const auto byte = static_cast<unsigned char>(utf8[i]);
        const auto at = [&](std::size_t k) { return static_cast<char32_t>(static_cast<unsigned char>(utf8[i + k])); };
        if (byte < 0x20 || byte == 0x7F) {
            append_escape(shown, "\\x", byte);
        } else if (byte == '\\') {
            shown += "\\\\";
        } else if (byte < 0x80) {
            shown += static_cast<char>(byte);
        } else {
            // The characters escaped take two or three bytes; a four-byte
            // sequence is decoded no further and copied as it is.
            const std::size_t length = byte < 0xE0 ? 2 : byte < 0xF0 ? 3 : 4;
            char32_t c = 0;
            if (length == 2)
                c = (static_cast<char32_t>(byte & 0x1F) << 6) | (at(1) & 0x3F);
            else if (length == 3)
                c = (static_cast<char32_t>(byte & 0x0F) << 12) | ((at(1) & 0x3F) << 6) | (at(2) & 0x3F);
            if (shown_escaped(c))
                append_code_point_escape(shown, c);
            else
                shown.append(utf8, i, length);
            i += length - 1;
        }
    }
    return shown;
}

}  // namespace textlib
