// SPDX-License-Identifier: GPL-3.0-or-later
#include "text/json_string.h"

#include "text/utf8.h"

#include <cstdint>
#include <cstring>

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
// text.size(). Most text needs none: it is looked at 8 bytes at a time (the
// lowest flagged byte of a word is always a real one).
size_t next_escape(std::string_view text, size_t i) noexcept
{
    constexpr std::uint64_t kOnes = 0x0101010101010101u;
    constexpr std::uint64_t kHighBits = 0x8080808080808080u;
    if constexpr (__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__) {
        for (; i + sizeof(std::uint64_t) <= text.size(); i += sizeof(std::uint64_t)) {
            std::uint64_t word;
            std::memcpy(&word, text.data() + i, sizeof word);
            const std::uint64_t quotes = word ^ (kOnes * '"');
            const std::uint64_t backslashes = word ^ (kOnes * '\\');
            const std::uint64_t found = (((quotes - kOnes) & ~quotes) | ((backslashes - kOnes) & ~backslashes)
                                         | ((word - kOnes * 0x20) & ~word))
                                        & kHighBits;
            if (found != 0)
                return i + static_cast<size_t>(__builtin_ctzll(found)) / 8;
        }
    }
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
