// SPDX-License-Identifier: GPL-3.0-or-later
// Our implementation of the SDK's string conversion (declared in its
// utility/stringconvert.h), compiled instead of the SDK's own: that converts
// UTF-16 one unit at a time and throws on the halves of a surrogate pair,
// which happens inside the SDK's noexcept class reading. This converts pairs
// properly and replaces what cannot be converted by U+FFFD instead of
// throwing. Only the two forms that the SDK's hosting layer and our class
// reader call are defined: a new caller of another form fails to link.
#include "public.sdk/source/vst/utility/stringconvert.h"

#include <cstring>

namespace VST3 {
namespace StringConvert {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool is_high_surrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool is_low_surrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

void append_utf8(std::string& out, char32_t code_point)
{
    if (code_point < 0x80) {
        out += static_cast<char>(code_point);
    } else if (code_point < 0x800) {
        out += static_cast<char>(0xC0 | (code_point >> 6));
        out += static_cast<char>(0x80 | (code_point & 0x3F));
    } else if (code_point < 0x10000) {
        out += static_cast<char>(0xE0 | (code_point >> 12));
        out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code_point & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code_point >> 18));
        out += static_cast<char>(0x80 | ((code_point >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code_point & 0x3F));
    }
}

// UTF-16 units [begin, end) as UTF-8; an unpaired surrogate becomes U+FFFD.
std::string utf16_to_utf8(const char16_t* begin, const char16_t* end)
{
    std::string out;
    out.reserve(static_cast<size_t>(end - begin));
    while (begin != end) {
        const char16_t unit = *begin++;
        if (is_high_surrogate(unit) && begin != end && is_low_surrogate(*begin)) {
            const char16_t low = *begin++;
            append_utf8(out, 0x10000 + ((char32_t(unit) - 0xD800) << 10) + (char32_t(low) - 0xDC00));
        } else if (is_high_surrogate(unit) || is_low_surrogate(unit)) {
            append_utf8(out, kReplacement);
        } else {
            append_utf8(out, unit);
        }
    }
    return out;
}

}  // namespace

std::string convert(const Steinberg::Vst::TChar* str, uint32_t max)
{
    if (!str)
        return {};
    auto begin = reinterpret_cast<const char16_t*>(str);
    auto end = begin;
    while (static_cast<uint32_t>(end - begin) < max && *end)
        ++end;
    return utf16_to_utf8(begin, end);
}

std::string convert(const char* str, uint32_t max)
{
    if (!str)
        return {};
    return std::string(str, strnlen(str, max));
}

}  // namespace StringConvert
}  // namespace VST3
