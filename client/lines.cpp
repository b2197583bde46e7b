// SPDX-License-Identifier: GPL-3.0-or-later
#include "client/lines.h"

#include "client/error.h"

#include <nlohmann/json.hpp>

namespace client {
namespace {

using nlohmann::json;

// Turns one line of JSON text into a plain struct, or throws Error at the first member that does
// not fit. A reader cuts off the newline, parses the rest into a JSON tree and pulls members out
// through small checkers, which test the type before they convert and name the member in their
// message. The description and check members are kept as the line's own text; a small scanner
// walks the line again for them, relying on the parser having accepted it first. Versions come
// from matching the description's classes, of exactly the category below, against plugins already
// read.
const char* const kAudioCategory = "Audio Module Class";

// Takes off one '\n' at most. A '\r' before it stays in the stored line, where the parser and
// skip_space both pass over it as white space. The result is a view into the caller's text.
std::string_view without_newline(std::string_view line)
{
    if (!line.empty() && line.back() == '\n')
        line.remove_suffix(1);
    return line;
}

json read_object(std::string_view line)
{
    // The last argument turns the parser's exceptions off, so bad text gives a discarded value
    // instead. The parser wants the whole line used up: a second value after the first, as in
    // {}{}, is refused too.
    json value = json::parse(line.begin(), line.end(), nullptr, false);
    if (value.is_discarded())
        throw Error("not JSON");
    if (!value.is_object())
        throw Error("not a JSON object");
    return value;
}

// Null means that the name is missing; a member whose value is null still gives a pointer. The
// pointer leads into `object` and is good only while that lives unchanged.
const json* find(const json& object, const char* name)
{
    const auto found = object.find(name);
    return found == object.end() ? nullptr : &*found;
}

const json& required(const json& object, const char* name)
{
    const json* value = find(object, name);
    if (!value)
        throw Error(std::string("no member '") + name + "'");
    return *value;
}

// Testing the type first makes a mismatch end in an Error with the member's name, not in the JSON
// library's own exception from get().
std::string text_of(const json& value, const char* name)
{
    if (!value.is_string())
        throw Error(std::string("'") + name + "' is not a string");
    return value.get<std::string>();
}

// A string member that may be missing (empty then).
std::string optional_text(const json& object, const char* name)
{
    // Only a missing member gives the empty string; one that is present as null goes on to text_of
    // and throws.
    const json* value = find(object, name);
    return value ? text_of(*value, name) : std::string();
}

// A string member that may be null (empty then).
std::string text_or_null(const json& object, const char* name)
{
    const json& value = required(object, name);
    return value.is_null() ? std::string() : text_of(value, name);
}

// A whole number from `minimum` to `maximum`.
std::int64_t number_of(const json& value, const char* name, std::int64_t minimum, std::int64_t maximum)
{
    // 3.0 is held as floating point and refused, though its value is whole. With a range of 0 to
    // 255, 300 is held as unsigned and fails the first comparison, while -1 is held as signed and
    // fails the one against `minimum`. The unsigned test has to come before the signed
    // conversions, and `maximum` must not be negative, as it is cast to unsigned there.
    const bool whole = value.is_number_integer();
    // A number above INT64_MAX is held as an unsigned one.
    if (!whole || (value.is_number_unsigned() && value.get<std::uint64_t>() > static_cast<std::uint64_t>(maximum))
        || value.get<std::int64_t>() < minimum || value.get<std::int64_t>() > maximum)
        throw Error(std::string("'") + name + "' is not a whole number from " + std::to_string(minimum) + " to "
                    + std::to_string(maximum));
    return value.get<std::int64_t>();
}

// -1 stands for a missing member, so `minimum` has to be 0 or more to keep the two apart; the
// callers pass 0 or 1.
std::int64_t optional_number(const json& object, const char* name, std::int64_t minimum, std::int64_t maximum)
{
    const json* value = find(object, name);
    return value ? number_of(*value, name, minimum, maximum) : -1;
}

bool boolean_of(const json& value, const char* name)
{
    if (!value.is_boolean())
        throw Error(std::string("'") + name + "' is not true or false");
    return value.get<bool>();
}

// Three states in one number: 1 and 0 for true and false, -1 for a missing member.
std::int32_t optional_boolean(const json& object, const char* name)
{
    const json* value = find(object, name);
    return value ? boolean_of(*value, name) : -1;
}

const json& array_of(const json& value, const char* name)
{
    if (!value.is_array())
        throw Error(std::string("'") + name + "' is not an array");
    return value;
}

// `name` is that of the array, since its elements have no names of their own to put in the
// message.
const json& object_of(const json& value, const char* name)
{
    if (!value.is_object())
        throw Error(std::string("an element of '") + name + "' is not an object");
    return value;
}

// Moves `at` past the string that begins there.
void skip_string(std::string_view text, std::size_t& at)
{
    // A backslash takes the next character with it, so the middle quote in "a\"b" does not end the
    // string. The last step puts `at` just after the closing quote.
    for (++at; at < text.size() && text[at] != '"'; ++at) {
        if (text[at] == '\\')
            ++at;
    }
    ++at;
}

void skip_space(std::string_view text, std::size_t& at)
{
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t' || text[at] == '\n' || text[at] == '\r'))
        ++at;
}

// Moves `at` past the value that begins there.
void skip_value(std::string_view text, std::size_t& at)
{
    if (at >= text.size())
        return;
    if (text[at] == '"') {
        skip_string(text, at);
        return;
    }
    if (text[at] != '{' && text[at] != '[') {
        // Numbers, true, false and null have no closing mark: they end before a comma, a closing
        // bracket or white space, which is left for the caller to look at.
        while (at < text.size() && std::string_view(",}] \t\r\n").find(text[at]) == std::string_view::npos)
            ++at;
        return;
    }
    // One counter serves both kinds of bracket, as valid JSON pairs them properly. For [{},1] it
    // goes 1, 2, 1, 0 and stops after the last bracket. Strings are skipped whole, so that a
    // bracket inside one, as in {"a":"}"}, is not counted.
    for (int depth = 0; at < text.size();) {
        const char c = text[at];
        if (c == '"') {
            skip_string(text, at);
            continue;
        }
        ++at;
        if (c == '{' || c == '[')
            ++depth;
        else if ((c == '}' || c == ']') && --depth == 0)
            return;
    }
}

// The text of the value of member `name` of the object that `text` holds,
// which is valid JSON (it was read); where a name comes twice, the last, as
// the reader keeps it. Empty where there is none.
std::string_view member_text(std::string_view text, std::string_view name)
{
    // For {"a":1,"check":{"x":[1,2]}} and the name check, the first round passes key and value and
    // stops at the comma at 6. The second finds the key at 7 to 13 and the value from 15 up to 26,
    // so the result is {"x":[1,2]}. Nested members of the same name are never compared, because
    // skip_value passes over them.
    std::string_view found;
    std::size_t at = 0;
    skip_space(text, at);
    ++at;  // '{'
    for (;;) {
        skip_space(text, at);
        if (at >= text.size() || text[at] != '"')
            return found;
        const std::size_t key_begin = at;
        skip_string(text, at);
        const std::string_view key = text.substr(key_begin, at - key_begin);
        skip_space(text, at);
        ++at;  // ':'
        skip_space(text, at);
        const std::size_t value_begin = at;
        skip_value(text, at);
        const bool escaped = key.find('\\') != std::string_view::npos;
        if ((escaped ? json::parse(key).get<std::string>() : key.substr(1, key.size() - 2)) == name)
            found = text.substr(value_begin, at - value_begin);
        skip_space(text, at);
        if (at >= text.size() || text[at] != ',')
            return found;
        ++at;
    }
}

Plugin read_plugin(const json& value)
{
    const json& object = object_of(value, "plugins");
    Plugin plugin;
    plugin.name = text_of(required(object, "name"), "name");
    plugin.vendor = text_of(required(object, "vendor"), "vendor");
    plugin.uid = text_of(required(object, "uid"), "uid");
    plugin.path = text_of(required(object, "path"), "path");
    plugin.subcategories = text_of(required(object, "subcategories"), "subcategories");
    return plugin;
}

SandboxRefusal read_refusal(const json& value)
{
    const json& object = object_of(value, "sandbox_refused");
    return {text_of(required(object, "what"), "what"), number_of(required(object, "times"), "times", 1, INT64_MAX)};
}

// The versions of the plugins, from the description's audio classes of the
// same identifiers.
void add_versions(const json& description, std::vector<Plugin>& plugins)
{
    // A null description gets here too and leaves the versions empty.
    const json* classes = description.is_object() ? find(description, "classes") : nullptr;
    if (!classes || !classes->is_array())
        return;
    for (Plugin& plugin : plugins) {
        for (const json& entry : *classes) {
            // Each lookup depends on the one before, so `version` is set only for an object that
            // has the three members.
            const json* uid = entry.is_object() ? find(entry, "uid") : nullptr;
            const json* category = uid ? find(entry, "category") : nullptr;
            const json* version = category ? find(entry, "version") : nullptr;
            // The first matching class with a string version wins. A match without one is passed
            // over and the search goes on.
            if (version && version->is_string() && *uid == plugin.uid && *category == std::string(kAudioCategory)) {
                plugin.version = version->get<std::string>();
                break;
            }
        }
    }
}

}  // namespace

ResultLine read_result_line(std::string_view text)
{
    text = without_newline(text);
    const json object = read_object(text);
    ResultLine line;
    line.line = std::string(text);
    line.path = text_of(required(object, "path"), "path");
    line.status = text_of(required(object, "status"), "status");
    for (const json& plugin : array_of(required(object, "plugins"), "plugins"))
        line.plugins.push_back(read_plugin(plugin));
    const json& exit = required(object, "exit");
    // Null gives -1, which the range of 0 to 255 cannot produce.
    line.exit_status = exit.is_null() ? -1 : static_cast<std::int32_t>(number_of(exit, "exit", 0, 255));
    line.signal = text_or_null(object, "signal");
    line.diagnostics = text_of(required(object, "diagnostics"), "diagnostics");
    line.reason = optional_text(object, "reason");
    line.moduleinfo = optional_text(object, "moduleinfo");
    line.moduleinfo_diagnostics = optional_text(object, "moduleinfo_diagnostics");
    line.source = optional_text(object, "source");
    if (const json* description = find(object, "description")) {
        if (!description->is_object() && !description->is_null())
            throw Error("'description' is neither an object nor null");
        // A description that is null is stored as the text null, so empty text still means that
        // the member is missing. The plugins must have been read by now, for add_versions to fill
        // them in.
        line.description = std::string(member_text(text, "description"));
        add_versions(*description, line.plugins);
    }
    line.description_end = optional_text(object, "description_end");
    line.description_diagnostics = optional_text(object, "description_diagnostics");
    line.description_culprits =
        static_cast<std::int32_t>(optional_number(object, "description_culprits", 1, INT32_MAX));
    line.sandbox = boolean_of(required(object, "sandbox"), "sandbox");
    for (const json& refusal : array_of(required(object, "sandbox_refused"), "sandbox_refused"))
        line.sandbox_refused.push_back(read_refusal(refusal));
    if (const json* check = find(object, "check")) {
        if (!check->is_object() && !check->is_null())
            throw Error("'check' is neither an object nor null");
        line.check = std::string(member_text(text, "check"));
    }
    line.check_end = optional_text(object, "check_end");
    line.fingerprint = optional_text(object, "fingerprint");
    line.index = optional_number(object, "index", 0, INT64_MAX);
    line.cached = boolean_of(required(object, "cached"), "cached");
    return line;
}

// Only `event` is required; the other members depend on the kind of event, which is not checked
// here, so callers tell what is missing by the empty or -1 values.
ProgressEvent read_progress_event(std::string_view text)
{
    text = without_newline(text);
    const json object = read_object(text);
    ProgressEvent event;
    event.line = std::string(text);
    event.event = text_of(required(object, "event"), "event");
    event.path = optional_text(object, "path");
    event.status = optional_text(object, "status");
    event.uid = optional_text(object, "uid");
    if (const json* paths = find(object, "paths")) {
        for (const json& path : array_of(*paths, "paths"))
            event.paths.push_back(text_of(path, "paths"));
    }
    event.index = optional_number(object, "index", 0, INT64_MAX);
    event.done = optional_number(object, "done", 0, INT64_MAX);
    event.total = optional_number(object, "total", 0, INT64_MAX);
    event.cached = optional_boolean(object, "cached");
    event.finished = optional_boolean(object, "finished");
    return event;
}

}  // namespace client
