// SPDX-License-Identifier: GPL-3.0-or-later
#include "scan_all/moduleinfo/module_info.h"

#include "scan_all/moduleinfo/module_info_file.h"
#include "text/json_string.h"
#include "text/utf8.h"

#include "pluginterfaces/base/ipluginbase.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "public.sdk/source/vst/moduleinfo/jsoncxx.h"
#include "public.sdk/source/vst/moduleinfo/moduleinfoparser.h"

#include <algorithm>
#include <cctype>
#include <initializer_list>
#include <optional>
#include <sstream>
#include <utility>
#include <variant>
#include <vector>

namespace scan_all {
namespace {

using State = ModuleInfo::State;

// The SDK's JSON5 reader looks a byte or two past the end of its text where
// a number ends it ("0E" does); it reads the text followed by this many NULs,
// which end every token.
constexpr std::size_t kPadding = kModuleInfoPadding;

ModuleInfo invalid(std::string reason)
{
    ModuleInfo info;
    info.state = State::invalid;
    info.reason = std::move(reason);
    return info;
}

// The position of the first `quote` or backslash at or after `i` in `text`,
// or text.size().
std::size_t string_stop(std::string_view text, std::size_t i, char quote) noexcept
{
    while (i < text.size() && text[i] != quote && text[i] != '\\')
        ++i;
    return i;
}

// Why the SDK's JSON5 reader must not be given `text`, or nothing: brackets
// nesting deeper than `limit` (it recurses without bound), or NaN or Infinity
// followed by what continues a number ("NaN3"): its sizing pass takes that as
// one number and its writing pass as two values, and writes past what it
// allocated. Strings and comments are passed over.
std::string unreadable_by_parser(std::string_view text, int limit)
{
    int depth = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        switch (c) {
        case '"':
        case '\'':
            for (i = string_stop(text, i + 1, c); i < text.size() && text[i] != c; i = string_stop(text, i + 2, c)) {
            }
            break;
        case '/':
            if (i + 1 < text.size() && text[i + 1] == '/') {
                i = std::min(text.find('\n', i), text.size());
            } else if (i + 1 < text.size() && text[i + 1] == '*') {
                const std::size_t end = text.find("*/", i + 2);
                i = end == std::string_view::npos ? text.size() : end + 1;
            }
            break;
        case '[':
        case '{':
            if (++depth > limit)
                return "moduleinfo.json nests deeper than " + std::to_string(limit) + " levels";
            break;
        case ']':
        case '}': --depth; break;
        case 'N':
        case 'I': {
            const std::string_view word = c == 'N' ? "NaN" : "Infinity";
            const std::size_t after = i + word.size();
            if (text.compare(i, word.size(), word) == 0 && after < text.size()
                && std::string_view("0123456789.eE").find(text[after]) != std::string_view::npos)
                return "moduleinfo.json: a number goes on after " + std::string(word);
            break;
        }
        default: break;
        }
    }
    return {};
}

// The position of the first name in `names` that an earlier one repeats, or
// names.size(). Objects are small: a pairwise look for those, a sort for any
// larger, so that a file of many keys stays quick.
std::size_t first_repeated(std::vector<std::pair<std::string_view, std::size_t>>& names)
{
    constexpr std::size_t kPairwise = 16;
    if (names.size() <= kPairwise) {
        for (std::size_t i = 1; i < names.size(); ++i) {
            for (std::size_t j = 0; j < i; ++j) {
                if (names[j].first == names[i].first)
                    return i;
            }
        }
        return names.size();
    }
    std::sort(names.begin(), names.end());
    std::size_t first = names.size();
    for (std::size_t i = 1; i < names.size(); ++i) {
        if (names[i].first == names[i - 1].first)
            first = std::min(first, names[i].second);
    }
    return first;
}

bool holds_values(const json_value_s* value) noexcept
{
    return value->type == json_type_object || value->type == json_type_array;
}

// The first name that an object of `value` (at any depth, in the order of the
// text) holds twice, with its line; the SDK's parser takes the last of some,
// such as a flag given twice. `names` is room to work in, reused throughout.
// The document's own lists are walked, and only objects and arrays entered.
std::optional<std::string> duplicate_key(const json_value_s* value,
                                         std::vector<std::pair<std::string_view, std::size_t>>& names)
{
    if (value->type == json_type_object) {
        const auto* object = static_cast<const json_object_s*>(value->payload);
        names.clear();
        for (const json_object_element_s* element = object->start; element; element = element->next)
            names.emplace_back(std::string_view(element->name->string, element->name->string_size), names.size());
        const std::size_t repeated = first_repeated(names);
        std::size_t index = 0;
        for (const json_object_element_s* element = object->start; element; element = element->next) {
            if (index++ == repeated) {
                const JSON::String name(element->name);
                return "the key " + textlib::json_quoted(name.text()) + " twice in one object, line "
                       + std::to_string(name.getSourceLocation().line);
            }
            if (holds_values(element->value)) {
                if (std::optional<std::string> inner = duplicate_key(element->value, names))
                    return inner;
            }
        }
    } else if (value->type == json_type_array) {
        const auto* array = static_cast<const json_array_s*>(value->payload);
        for (const json_array_element_s* element = array->start; element; element = element->next) {
            if (holds_values(element->value)) {
                if (std::optional<std::string> inner = duplicate_key(element->value, names))
                    return inner;
            }
        }
    }
    return std::nullopt;
}

// A key that the parser passes over without a word: in "Factory Info", or in
// an entry of "Compatibility" (it refuses unknown keys everywhere else).
std::optional<std::string> unknown_key(const JSON::Value& root)
{
    const auto object = root.asObject();
    if (!object)
        return std::nullopt;
    const auto unknown_in = [](const JSON::Value& value,
                               std::initializer_list<std::string_view> known) -> std::optional<std::string> {
        if (const auto inner = value.asObject()) {
            for (const auto& element : *inner) {
                const JSON::String name = element.name();
                if (std::find(known.begin(), known.end(), name.text()) == known.end())
                    return "the unknown key " + textlib::json_quoted(name.text()) + ", line "
                           + std::to_string(name.getSourceLocation().line);
            }
        }
        return std::nullopt;
    };
    for (const auto& element : *object) {
        const std::string_view name = element.name().text();
        if (name == "Factory Info") {
            if (std::optional<std::string> unknown = unknown_in(element.value(), {"Vendor", "URL", "E-Mail", "Flags"}))
                return unknown;
        } else if (name == "Compatibility") {
            if (const auto entries = element.value().asArray()) {
                for (const auto& entry : *entries) {
                    if (std::optional<std::string> unknown = unknown_in(entry.value(), {"New", "Old"}))
                        return unknown;
                }
            }
        }
    }
    return std::nullopt;
}

// The parser's message, which spans lines, as one line.
std::string one_line(const std::string& text)
{
    std::string line;
    bool gap = false;
    for (const char c : text) {
        if (c == '\n' || c == ' ' || c == '\t' || c == '\r') {
            gap = gap || c == '\n';
            if (!line.empty() && line.back() != ' ' && c != '\n')
                line += ' ';
            continue;
        }
        if (gap && !line.empty()) {
            if (line.back() == ' ')
                line.pop_back();
            line += "; ";
        }
        gap = false;
        line += c;
    }
    while (!line.empty() && line.back() == ' ')
        line.pop_back();
    return line;
}

// 32 hexadecimal digits, made uppercase; empty when `cid` is anything else.
std::string normalized_uid(const std::string& cid)
{
    if (cid.size() != 32 || !std::all_of(cid.begin(), cid.end(), [](unsigned char c) { return std::isxdigit(c); }))
        return {};
    std::string uid = cid;
    std::transform(uid.begin(), uid.end(), uid.begin(), [](unsigned char c) { return std::toupper(c); });
    return uid;
}

std::string joined(const std::vector<std::string>& parts)
{
    std::string text;
    for (const std::string& part : parts) {
        if (&part != &parts.front())
            text += '|';
        text += part;
    }
    return text;
}

// The file's factory and classes as plugin_probe describes a module (see
// ModuleInfo::description). Escapes in the file can still spell text that
// is not UTF-8.
description::ModuleDescription description_of(const Steinberg::ModuleInfo& parsed, const std::string& module_path)
{
    using textlib::to_utf8_lossy;
    const Steinberg::ModuleInfo::FactoryInfo& factory = parsed.factoryInfo;
    const auto flag = [&](Steinberg::int32 bit) { return (factory.flags & bit) != 0; };
    description::ModuleDescription described;
    described.path = to_utf8_lossy(module_path);
    described.factory = description::FactoryDescription{
        to_utf8_lossy(factory.vendor), to_utf8_lossy(factory.url), to_utf8_lossy(factory.email),
        {flag(Steinberg::PFactoryInfo::kUnicode), flag(Steinberg::PFactoryInfo::kClassesDiscardable),
         flag(Steinberg::PFactoryInfo::kComponentNonDiscardable)}};
    for (const Steinberg::ModuleInfo::ClassInfo& entry : parsed.classes) {
        description::ClassDescription& described_class = described.classes.emplace_back();
        described_class.uid = normalized_uid(entry.cid);
        described_class.category = to_utf8_lossy(entry.category);
        described_class.name = to_utf8_lossy(entry.name);
        described_class.vendor = to_utf8_lossy(entry.vendor.empty() ? factory.vendor : entry.vendor);
        described_class.version = to_utf8_lossy(entry.version);
        described_class.sdk_version = to_utf8_lossy(entry.sdkVersion);
        for (const std::string& subcategory : entry.subCategories)
            described_class.subcategories.push_back(to_utf8_lossy(subcategory));
        described_class.class_flags = entry.flags;
        described_class.cardinality = entry.cardinality;
        for (const Steinberg::ModuleInfo::Snapshot& snapshot : entry.snapshots)
            described_class.snapshots.push_back({snapshot.scaleFactor, to_utf8_lossy(snapshot.path)});
    }
    if (!parsed.compatibility.empty()) {
        std::vector<description::Compatibility>& compatibility = described.compatibility.emplace();
        for (const Steinberg::ModuleInfo::Compatibility& entry : parsed.compatibility) {
            description::Compatibility& declared = compatibility.emplace_back();
            declared.new_uid = normalized_uid(entry.newCID);
            for (const std::string& uid : entry.oldCID)
                declared.old_uids.push_back(normalized_uid(uid));
        }
    }
    return described;
}

// Why `text` is not given to the SDK's reader at all, or nothing.
std::optional<ModuleInfo> refused(std::string_view text)
{
    if (!textlib::is_valid_utf8(text))
        return invalid("moduleinfo.json is not valid UTF-8");
    if (std::string reason = unreadable_by_parser(text, kMaxModuleInfoDepth); !reason.empty())
        return invalid(std::move(reason));
    return std::nullopt;
}

// The file's text in `padded`, of which `size` bytes are the text, followed
// by kPadding NULs.
ModuleInfo parse_padded(std::string padded, std::size_t size, const std::string& module_path)
{
    const std::string_view source(padded.data(), size);
    std::ostringstream errors;
    const std::optional<Steinberg::ModuleInfo> parsed = Steinberg::ModuleInfoLib::parseJson(source, &errors);
    if (!parsed)
        return invalid("moduleinfo.json: " + one_line(errors.str()));
    // What the parser lets pass, looked for in a document of the same text,
    // which parses as it did for the parser; the nesting is bounded above.
    {
        const auto document = JSON::Document::parse(source);
        // The document holds copies of its strings: the text goes, and what
        // is made next takes its memory instead of more.
        std::string().swap(padded);
        const JSON::Document& root = std::get<JSON::Document>(document);
        std::vector<std::pair<std::string_view, std::size_t>> names;
        if (std::optional<std::string> duplicate = duplicate_key(root.jsonValue(), names))
            return invalid("moduleinfo.json: " + *duplicate);
        if (std::optional<std::string> unknown = unknown_key(root))
            return invalid("moduleinfo.json: " + *unknown);
    }

    ModuleInfo info;
    info.state = State::parsed;
    info.description = description_of(*parsed, module_path);
    const std::vector<description::ClassDescription>& classes = info.description.classes;
    for (std::size_t i = 0; i < classes.size(); ++i) {
        if (classes[i].category != kVstAudioEffectClass)
            continue;
        if (classes[i].uid.empty())
            return invalid("moduleinfo.json: class " + std::to_string(i + 1) + " has the CID "
                           + textlib::json_quoted(parsed->classes[i].cid) + ", not 32 hexadecimal digits");
        info.audio_classes.push_back(
            {classes[i].name, classes[i].vendor, classes[i].uid, module_path, joined(classes[i].subcategories)});
    }
    return info;
}

}  // namespace

// The checks see exactly the bytes given; the reader gets a copy with its padding.
ModuleInfo parse_module_info(std::string_view text, const std::string& module_path)
{
    if (std::optional<ModuleInfo> refusal = refused(text))
        return std::move(*refusal);
    // Room for the padding from the start: the text is copied once.
    std::string padded;
    padded.reserve(text.size() + kPadding);
    padded.append(text).append(kPadding, '\0');
    return parse_padded(std::move(padded), text.size(), module_path);
}

ModuleInfo read_module_info(const std::string& module_path)
{
    ModuleInfoBytes file = read_module_info_bytes(module_path);
    switch (file.state) {
    case ModuleInfoBytes::State::absent: return {};
    case ModuleInfoBytes::State::invalid: return invalid(std::move(file.reason));
    case ModuleInfoBytes::State::read: break;
    }
    if (std::optional<ModuleInfo> refusal = refused(file.bytes))
        return std::move(*refusal);
    // In the room that the buffer was read with: no copy.
    const std::size_t size = file.bytes.size();
    file.bytes.append(kPadding, '\0');
    return parse_padded(std::move(file.bytes), size, module_path);
}

}  // namespace scan_all
