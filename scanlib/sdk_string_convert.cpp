// SPDX-License-Identifier: GPL-3.0-or-later
// Our implementation of the SDK's string conversion (declared in its
// utility/stringconvert.h), compiled instead of the SDK's own: that converts
// UTF-16 one unit at a time and throws on the halves of a surrogate pair,
// which happens inside the SDK's noexcept class reading. This converts pairs
// properly and replaces what cannot be converted by U+FFFD instead of
// throwing. Only the forms that the SDK's hosting layer, its host
// application and our class reader call are defined: a new caller of another
// form fails to link.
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

// The code point that starts at `at` in `text`, moving `at` past it; a byte
// that starts no well-formed sequence gives U+FFFD and moves one byte on.
char32_t next_code_point(const std::string& text, size_t& at)
{
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    const size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
    if (length == 0 || at + length > text.size()) {
        ++at;
        return length == 1 ? lead : kReplacement;
    }
    char32_t code_point = length == 1 ? lead : lead & (0x7F >> length);
    for (size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) {
            ++at;
            return kReplacement;
        }
        code_point = (code_point << 6) | (byte(at + i) & 0x3F);
    }
    at += length;
    return code_point;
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

// The form the SDK's host application names itself with. False, with as
// much as fits, when the text needs more than 127 units.
bool convert(const std::string& utf8Str, Steinberg::Vst::String128 str)
{
    constexpr size_t kUnits = 128;
    size_t used = 0;
    bool fits = true;
    for (size_t at = 0; at < utf8Str.size();) {
        const char32_t code_point = next_code_point(utf8Str, at);
        const size_t needed = code_point >= 0x10000 ? 2 : 1;
        if (used + needed >= kUnits) {
            fits = false;
            break;
        }
        if (needed == 2) {
            str[used++] = static_cast<Steinberg::Vst::TChar>(0xD800 + ((code_point - 0x10000) >> 10));
            str[used++] = static_cast<Steinberg::Vst::TChar>(0xDC00 + ((code_point - 0x10000) & 0x3FF));
        } else {
            str[used++] = static_cast<Steinberg::Vst::TChar>(code_point);
        }
    }
    str[used] = 0;
    return fits;
}

std::string convert(const char* str, uint32_t max)
{
    if (!str)
        return {};
    return std::string(str, strnlen(str, max));
}

}  // namespace StringConvert
}  // namespace VST3
