// SPDX-License-Identifier: GPL-3.0-or-later
#include "text/terminal_text.h"

#include "text/utf8.h"

namespace textlib {
namespace {

// Makes the text well-formed UTF-8 first, then copies it byte by byte, writing controls and
// backslashes as escapes. The scan relies on that order: a C2 byte is then sure to start a two
// byte character.
void append_escape(std::string& out, std::string_view prefix, unsigned char byte)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    out += prefix;
    out += kHex[byte >> 4];
    out += kHex[byte & 0x0F];
}

}  // namespace

std::string terminal_text(std::string_view text)
{
    const std::string utf8 = to_utf8_lossy(text);
    std::string shown;
    shown.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        const auto byte = static_cast<unsigned char>(utf8[i]);
        // At the last byte this is 0, which is outside the C1 range.
        const auto next = i + 1 < utf8.size() ? static_cast<unsigned char>(utf8[i + 1]) : 0;
        if (byte < 0x20 || byte == 0x7F) {
            append_escape(shown, "\\x", byte);
        } else if (byte == 0xC2 && next >= 0x80 && next <= 0x9F) {
            append_escape(shown, "\\u00", next);
            ++i;
        } else if (byte == '\\') {
            shown += "\\\\";
        } else {
            shown += static_cast<char>(byte);
        }
    }
    return shown;
}

}  // namespace textlib
