// SPDX-License-Identifier: GPL-3.0-or-later
#include "probe/compatibility.h"

#include "probe/plugin_instance.h"

#include "text/utf8.h"

#include "pluginterfaces/base/iplugincompatibility.h"
#include "public.sdk/source/common/memorystream.h"
#include "public.sdk/source/vst/moduleinfo/jsoncxx.h"

#include <exception>
#include <string>
#include <utility>

namespace probe {
namespace {

using namespace Steinberg;
using description::Compatibility;

// A check that failed at `where`, worded as the SDK's parser words it.
struct ParseFailure
{
    // Message and position only; parse_compatibility puts the common prefix in front when it
    // catches this. The type does not derive from std::exception, so it needs a catch clause of
    // its own.
    std::string text;
};

[[noreturn]] void fail_at(std::string_view message, const JSON::Value& where)
{
    const JSON::SourceLocation location = where.getSourceLocation();
    throw ParseFailure{std::string(message) + "\noffset:" + std::to_string(location.offset) + "\nline:"
                       + std::to_string(location.line) + "\nrow:" + std::to_string(location.row)};
}

// The view points into the parsed document, so it must be copied before the document goes away.
// declarations_of does so by storing it in strings.
std::string_view text_of(const JSON::Value& value)
{
    if (const auto text = value.asString())
        return text->text();
    fail_at("Expect a String here", value);
}

// Walks the array and stops at the first entry of the wrong shape, so one bad entry discards the
// good ones before it. An empty array is valid and gives no declarations.
std::vector<Compatibility> declarations_of(const JSON::Value& document)
{
    const auto entries = document.asArray();
    if (!entries)
        fail_at("Expect Array here", document);
    std::vector<Compatibility> declarations;
    for (const auto& entry : *entries) {
        const auto members = entry.value().asObject();
        if (!members)
            fail_at("Expect Object here", entry.value());
        Compatibility declared;
        for (const auto& member : *members) {
            // Keys may come in either order. A repeated "New" replaces the earlier text, while a
            // repeated "Old" adds to the list.
            const std::string_view name = member.name().text();
            if (name == "New") {
                declared.new_uid = text_of(member.value());
            } else if (name == "Old") {
                const auto old_uids = member.value().asArray();
                if (!old_uids)
                    fail_at("Expect Array here", member.value());
                for (const auto& old_uid : *old_uids)
                    declared.old_uids.emplace_back(text_of(old_uid.value()));
            }
        }
        // Tested after all members are seen, so a missing key and an empty value fail alike: an
        // entry with "New" but "Old": [] ends with "Expect Old CID here".
        if (declared.new_uid.empty())
            fail_at("Expect New CID here", entry.value());
        if (declared.old_uids.empty())
            fail_at("Expect Old CID here", entry.value());
        declarations.push_back(std::move(declared));
    }
    return declarations;
}

std::vector<Compatibility> compatibility_of(IPluginFactory& factory, const TUID cid)
{
    void* made = nullptr;
    const tresult created = factory.createInstance(cid, IPluginCompatibility::iid, &made);
    // Success with a null pointer also counts as a failure, since the pointer is used right after.
    if (created != kResultOk || !made)
        throw ProbeError("createInstance made no IPluginCompatibility (" + result_text(created) + ")");
    // Adopts the reference that createInstance handed over, so the object is released even when a
    // later step throws.
    const IPtr<IPluginCompatibility> compatibility = owned(static_cast<IPluginCompatibility*>(made));
    const IPtr<MemoryStream> stream = owned(new MemoryStream());
    if (const tresult result = compatibility->getCompatibilityJSON(stream); result != kResultTrue)
        throw ProbeError("getCompatibilityJSON failed (" + result_text(result) + ")");
    // Parses straight from the stream's buffer. The size is passed along because the data need not
    // end in a zero, and the stream stays alive until the parser has returned.
    return parse_compatibility(std::string_view(stream->getData(), static_cast<size_t>(stream->getSize())));
}

}  // namespace

// Sets either compatibility or compatibility_error. The declarations gather in a local first, so a
// failure leaves the compatibility field as it was.
void read_compatibility(IPluginFactory& factory, const TUID cid, description::ModuleDescription& description)
{
    std::vector<Compatibility> declarations;
    if (const std::optional<std::string> error = failure_of([&] { declarations = compatibility_of(factory, cid); })) {
        description.compatibility_error = textlib::to_utf8_lossy(*error);
        return;
    }
    // Cleaned only after parsing, because parse_compatibility hands the texts back exactly as the
    // JSON spells them.
    for (Compatibility& declared : declarations) {
        declared.new_uid = textlib::to_utf8_lossy(declared.new_uid);
        for (std::string& old_uid : declared.old_uids)
            old_uid = textlib::to_utf8_lossy(old_uid);
    }
    description.compatibility = std::move(declarations);
}

std::vector<Compatibility> parse_compatibility(std::string_view json)
{
    constexpr std::string_view kUnparsed = "its JSON does not parse: ";
    auto parsed = JSON::Document::parse(json);
    // Holds a result only when the text is not well-formed JSON. Well-formed text of the wrong
    // shape passes here and fails in declarations_of.
    if (const auto* failure = std::get_if<json_parse_result_s>(&parsed)) {
        throw ProbeError(std::string(kUnparsed) + "error  : "
                         + std::string(JSON::errorToString(static_cast<json_parse_error_e>(failure->error)))
                         + "\noffset : " + std::to_string(failure->error_offset) + "\nline no: "
                         + std::to_string(failure->error_line_no) + "\nrow no : "
                         + std::to_string(failure->error_row_no));
    }
    // As the SDK's parser, which says the text of any exception on its way.
    try {
        // The parsed document stays in this scope throughout the call, which the views taken from
        // it rely on.
        return declarations_of(std::get<JSON::Document>(parsed));
    } catch (const ParseFailure& failure) {
        throw ProbeError(std::string(kUnparsed) + failure.text);
    } catch (const std::exception& error) {
        // Turns any other standard exception into a ProbeError, so callers see one type for each
        // of these failures.
        throw ProbeError(std::string(kUnparsed) + error.what());
    }
}

}  // namespace probe
