// SPDX-License-Identifier: GPL-3.0-or-later
#include "text/utf8.h"

namespace textlib {
namespace {

constexpr char kReplacement[] = "\xEF\xBF\xBD";

// Length of the well-formed sequence at `pos`, or 0 when it is ill-formed;
// then `*subpart` is the length of its maximal subpart (at least 1).
size_t sequence_length(std::string_view bytes, size_t pos, size_t* subpart) noexcept
{
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(bytes[i]); };
    const unsigned char lead = byte(pos);
    *subpart = 1;
    if (lead < 0x80)
        return 1;
    size_t length;
    unsigned char low = 0x80, high = 0xBF;  // range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;  // no overlong forms
        if (lead == 0xED) high = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;  // no overlong forms
        if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
    } else {
        return 0;
    }
    for (size_t i = 1; i < length; ++i) {
        if (pos + i >= bytes.size() || byte(pos + i) < low || byte(pos + i) > high) {
            *subpart = i;
            return 0;
        }
        low = 0x80;
        high = 0xBF;
    }
    return length;
}

// Position of the first byte at or after `pos` that is not ASCII.
size_t skip_ascii(std::string_view bytes, size_t pos) noexcept
{
    while (pos < bytes.size() && static_cast<unsigned char>(bytes[pos]) < 0x80)
        ++pos;
    return pos;
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) noexcept
{
    size_t subpart;
    for (size_t pos = skip_ascii(bytes, 0); pos < bytes.size(); pos = skip_ascii(bytes, pos)) {
        const size_t length = sequence_length(bytes, pos, &subpart);
        if (length == 0)
            return false;
        pos += length;
    }
    return true;
}

std::string to_utf8_lossy(std::string_view bytes)
{
    if (skip_ascii(bytes, 0) == bytes.size())
        return std::string(bytes);
    std::string out;
    out.reserve(bytes.size());
    size_t subpart;
    size_t valid_start = 0;  // start of the run of valid bytes not yet copied
    for (size_t pos = 0; pos < bytes.size();) {
        const size_t length = sequence_length(bytes, pos, &subpart);
        if (length != 0) {
            pos += length;
            continue;
        }
        out.append(bytes.substr(valid_start, pos - valid_start));
        out.append(kReplacement);
        pos += subpart;
        valid_start = pos;
    }
    out.append(bytes.substr(valid_start));
    return out;
}

}  // namespace textlib
