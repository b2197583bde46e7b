// The SDK's string conversions (declared in its utility/stringconvert.h),
// defined here instead of compiling the SDK's own: those convert UTF-16 one
// unit at a time and throw on the halves of a surrogate pair, which happens
// inside the SDK's noexcept class reading. These convert pairs properly and
// replace what cannot be converted by U+FFFD instead of throwing.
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

// Decodes one UTF-8 sequence at `in`; an ill-formed one yields U+FFFD and
// consumes its maximal subpart (at least one byte).
char32_t decode_utf8(const unsigned char*& in, const unsigned char* end)
{
    const unsigned char lead = *in++;
    if (lead < 0x80)
        return lead;
    int length = 0;
    unsigned char low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return kReplacement;
    }
    char32_t code_point = lead & (0xFF >> (length + 1));
    for (int i = 1; i < length; ++i) {
        if (in == end || *in < low || *in > high)
            return kReplacement;
        code_point = (code_point << 6) | (*in++ & 0x3F);
        low = 0x80;
        high = 0xBF;
    }
    return code_point;
}

}  // namespace

std::u16string convert(const std::string& utf8Str)
{
    std::u16string out;
    out.reserve(utf8Str.size());
    auto in = reinterpret_cast<const unsigned char*>(utf8Str.data());
    const auto end = in + utf8Str.size();
    while (in != end) {
        const char32_t code_point = decode_utf8(in, end);
        if (code_point >= 0x10000) {
            out += static_cast<char16_t>(0xD800 + ((code_point - 0x10000) >> 10));
            out += static_cast<char16_t>(0xDC00 + ((code_point - 0x10000) & 0x3FF));
        } else {
            out += static_cast<char16_t>(code_point);
        }
    }
    return out;
}

bool convert(const std::string& utf8Str, Steinberg::Vst::String128 str)
{
    return convert(utf8Str, str, 128);
}

bool convert(const std::string& utf8Str, Steinberg::Vst::TChar* str, uint32_t maxCharacters)
{
    const std::u16string utf16 = convert(utf8Str);
    if (utf16.length() >= maxCharacters)
        return false;
    std::memcpy(str, utf16.data(), utf16.length() * sizeof(char16_t));
    str[utf16.length()] = 0;
    return true;
}

std::string convert(const Steinberg::Vst::TChar* str)
{
    if (!str)
        return {};
    auto begin = reinterpret_cast<const char16_t*>(str);
    auto end = begin;
    while (*end)
        ++end;
    return utf16_to_utf8(begin, end);
}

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

std::string convert(const std::u16string& str)
{
    return utf16_to_utf8(str.data(), str.data() + str.size());
}

std::string convert(const char* str, uint32_t max)
{
    if (!str)
        return {};
    return std::string(str, strnlen(str, max));
}

}  // namespace StringConvert
}  // namespace VST3
