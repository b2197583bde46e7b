// SPDX-License-Identifier: GPL-3.0-or-later
// The JSON form of a module's description, plugin_probe's line (the
// schema's probe_line, plugin_probe(1)): the one place that names its
// members. to_json and from_json for nlohmann-json, the line's bytes, and
// the check of a line read without being built.
#pragma once

#include "description/description.h"

#include <nlohmann/json.hpp>

#include <stdexcept>
#include <string>
#include <string_view>

namespace description {

// Members in the order of the line.
using Json = nlohmann::ordered_json;

void to_json(Json& json, const FactoryFlags& flags);
void to_json(Json& json, const FactoryDescription& factory);
void to_json(Json& json, const Snapshot& snapshot);
void to_json(Json& json, const Bus& bus);
void to_json(Json& json, const AudioBus& bus);
void to_json(Json& json, const Buses& buses);
void to_json(Json& json, const EditorSize& size);
void to_json(Json& json, const ProgramList& list);
void to_json(Json& json, const Parameter& parameter);
void to_json(Json& json, const AudioDescription& audio);
void to_json(Json& json, const ClassDescription& described);
void to_json(Json& json, const Compatibility& entry);
void to_json(Json& json, const ModuleDescription& description);

// The reverse of to_json. Members are looked up by name; one missing, of
// another type, or an integer that its field cannot hold throws
// nlohmann::json::exception. check_line holds a line to the form exactly.
void from_json(const Json& json, FactoryFlags& flags);
void from_json(const Json& json, FactoryDescription& factory);
void from_json(const Json& json, Snapshot& snapshot);
void from_json(const Json& json, Bus& bus);
void from_json(const Json& json, AudioBus& bus);
void from_json(const Json& json, Buses& buses);
void from_json(const Json& json, EditorSize& size);
void from_json(const Json& json, ProgramList& list);
void from_json(const Json& json, Parameter& parameter);
void from_json(const Json& json, AudioDescription& audio);
void from_json(const Json& json, ClassDescription& described);
void from_json(const Json& json, Compatibility& entry);
void from_json(const Json& json, ModuleDescription& description);

// `json` as the line writes it: compact, strings escaped as the scan report
// escapes them (text/json_string.h), a number in the shortest form that
// reads back as the same number. Its strings must be valid UTF-8.
std::string json_text(const Json& json);

// The description as plugin_probe's line, without a trailing newline.
std::string line_text(const ModuleDescription& description);

// Why a line does not fit the form of the line: what() is a few words
// ("member 'x' missing", "'x' not of its type", "not JSON").
class LineError : public std::runtime_error
{
public:
    explicit LineError(const std::string& problem) : std::runtime_error(problem) {}
};

// What a check of a line passes on as it reads: the texts that a reader of
// the line keeps, in the line's order.
class LineVisitor
{
public:
    enum class Text
    {
        path,
        uid,
        category,
        name,
        vendor,
        subcategory,  // each of a class's
        audio_error,
    };

    virtual ~LineVisitor() = default;
    // `value` may be taken over. A LineError thrown refuses the line.
    virtual void text(Text which, std::string& value) = 0;
    // Whether the factory is an object (the module was loaded) or null.
    virtual void factory(bool present) = 0;
    virtual void class_begins() = 0;
    virtual void class_ends() = 0;
};

// Checks `line` against the form of the line while nlohmann's parser checks
// its grammar, building nothing: each member of its object in its order,
// none missing that is required and none unknown, one at most of two that
// exclude each other, each value of its type and form (so nested no deeper
// than the form), the lists within their bounds. Throws LineError for the
// first thing that does not fit.
void check_line(std::string_view line, LineVisitor& visitor);

}  // namespace description
