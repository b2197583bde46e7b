// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/fuzz/utf8_reference.h"

#include <cstdint>

namespace utf8_reference {
namespace {

// Code points that a sequence of `length` bytes may encode: at least
// `lowest` (shorter forms are overlong), at most `highest`.
struct Form
{
    int length;
    uint32_t lowest;
    uint32_t highest;
};

constexpr uint32_t kSurrogatesFirst = 0xD800;
constexpr uint32_t kSurrogatesLast = 0xDFFF;

// The form a lead byte starts, and the payload bits it carries; length 0
// for a byte that starts no sequence (a continuation byte, or 0xF8..0xFF).
Form form_of(unsigned char lead, uint32_t* bits)
{
    if ((lead & 0x80) == 0x00) {
        *bits = lead;
        return {1, 0x0, 0x7F};
    }
    if ((lead & 0xE0) == 0xC0) {
        *bits = lead & 0x1F;
        return {2, 0x80, 0x7FF};
    }
    if ((lead & 0xF0) == 0xE0) {
        *bits = lead & 0x0F;
        return {3, 0x800, 0xFFFF};
    }
    if ((lead & 0xF8) == 0xF0) {
        *bits = lead & 0x07;
        return {4, 0x10000, 0x10FFFF};
    }
    return {0, 0, 0};
}

bool is_continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// Whether some valid code point of `form` has the `known` leading
// continuation bytes decoded into `bits`: the code points that the prefix
// can still become form the range [low, high]; it must meet the form's range
// outside the surrogates.
bool prefix_can_complete(const Form& form, uint32_t bits, int known)
{
    const int missing = form.length - known;
    const uint32_t low = bits << (6 * missing);
    const uint32_t high = low | ((1u << (6 * missing)) - 1);
    const uint32_t from = low > form.lowest ? low : form.lowest;
    const uint32_t to = high < form.highest ? high : form.highest;
    if (from > to)
        return false;
    const bool all_surrogates = from >= kSurrogatesFirst && to <= kSurrogatesLast;
    return !all_surrogates;
}

// Length of the well-formed sequence at `pos`, or 0; then `*subpart` is the
// length of the longest prefix that could still have become one (at least 1).
size_t decode_at(std::string_view bytes, size_t pos, size_t* subpart)
{
    *subpart = 1;
    uint32_t bits = 0;
    const Form form = form_of(static_cast<unsigned char>(bytes[pos]), &bits);
    if (form.length == 0)
        return 0;
    int known = 1;
    while (known < form.length) {
        if (pos + known >= bytes.size())
            return 0;
        const auto byte = static_cast<unsigned char>(bytes[pos + known]);
        if (!is_continuation(byte))
            return 0;
        const uint32_t extended = (bits << 6) | (byte & 0x3F);
        if (!prefix_can_complete(form, extended, known + 1))
            return 0;
        bits = extended;
        ++known;
        *subpart = static_cast<size_t>(known);
    }
    return static_cast<size_t>(form.length);
}

}  // namespace

bool is_well_formed(std::string_view bytes)
{
    size_t subpart = 0;
    for (size_t pos = 0; pos < bytes.size();) {
        const size_t length = decode_at(bytes, pos, &subpart);
        if (length == 0)
            return false;
        pos += length;
    }
    return true;
}

std::string replace_ill_formed(std::string_view bytes)
{
    std::string out;
    size_t subpart = 0;
    for (size_t pos = 0; pos < bytes.size();) {
        const size_t length = decode_at(bytes, pos, &subpart);
        if (length != 0) {
            out.append(bytes.substr(pos, length));
            pos += length;
        } else {
            out.append("\xEF\xBF\xBD");
            pos += subpart;
        }
    }
    return out;
}

}  // namespace utf8_reference
