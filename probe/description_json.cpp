// SPDX-License-Identifier: GPL-3.0-or-later
#include "probe/description_json.h"

#include "probe/json_writer.h"

#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/vstspeaker.h"

#include <cstdio>

namespace probe {
namespace {

// The SDK's name of a speaker arrangement ("Stereo", "5.1"), else its bits as
// 0x and lowercase hexadecimal digits.
std::string arrangement_text(std::uint64_t arrangement)
{
    // Passing false asks for the plain name, without the list of speakers.
    const char* name = Steinberg::Vst::SpeakerArr::getSpeakerArrangementString(
        static_cast<Steinberg::Vst::SpeakerArrangement>(arrangement), false);
    // An empty name is treated like a missing one, so the arrangement never appears as an empty
    // string.
    if (name && *name)
        return name;
    // 64 bits take at most 16 hexadecimal digits; with the 0x and the terminating zero that makes
    // 19 characters, which fit.
    char hex[24];
    std::snprintf(hex, sizeof hex, "0x%llx", static_cast<unsigned long long>(arrangement));
    return hex;
}

void write_factory(JsonWriter& json, const FactoryDescription& factory)
{
    json.begin_object();
    // The comma operator finishes its left side first, so the key is in the text before its value.
    // JsonWriter depends on that order.
    json.key("vendor"), json.string(factory.vendor);
    json.key("url"), json.string(factory.url);
    json.key("email"), json.string(factory.email);
    json.key("flags");
    json.begin_object();
    json.key("unicode"), json.boolean(factory.unicode);
    json.key("classes_discardable"), json.boolean(factory.classes_discardable);
    json.key("component_non_discardable"), json.boolean(factory.component_non_discardable);
    json.end_object();
    json.end_object();
}

// Writes one member holding an array, which is [] when there are no buses. The audio flag decides
// whether the arrangement member appears at all: event buses omit it, while an audio bus whose
// processor gave none has null.
void write_buses(JsonWriter& json, const char* name, const std::vector<Bus>& buses, bool audio)
{
    json.key(name);
    json.begin_array();
    for (const Bus& bus : buses) {
        json.begin_object();
        json.key("name"), json.string(bus.name);
        json.key("type"), json.string(bus.main ? "main" : "aux");
        // The conversion picks the integer overload of number(). A plain int32 would be ambiguous
        // between the int64 and double overloads, and the braces reject a narrowing conversion at
        // compile time.
        json.key("channels"), json.number(std::int64_t{bus.channels});
        json.key("default_active"), json.boolean(bus.default_active);
        if (audio) {
            json.key("arrangement");
            if (bus.arrangement)
                json.string(arrangement_text(*bus.arrangement));
            else
                json.null();
        }
        json.end_object();
    }
    json.end_array();
}

// The order of the calls is the order of the members in the output, so moving a line here changes
// what readers of the JSON see.
void write_audio(JsonWriter& json, const AudioDescription& audio)
{
    json.begin_object();
    json.key("buses");
    json.begin_object();
    write_buses(json, "audio_inputs", audio.buses.audio_inputs, true);
    write_buses(json, "audio_outputs", audio.buses.audio_outputs, true);
    write_buses(json, "event_inputs", audio.buses.event_inputs, false);
    write_buses(json, "event_outputs", audio.buses.event_outputs, false);
    json.end_object();
    json.key("parameters"), json.number(std::int64_t{audio.parameters});
    json.key("bypass_parameter"), json.boolean(audio.bypass_parameter);
    json.key("program_change_parameter"), json.boolean(audio.program_change_parameter);
    json.key("automatable_parameters"), json.number(std::int64_t{audio.automatable_parameters});
    // Every uint32 value fits in int64, so even 4294967295 is written as a positive number.
    json.key("latency_samples"), json.number(std::int64_t{audio.latency_samples});
    json.key("tail_samples");
    // kInfiniteTail is the largest uint32, a marker and not a length, so it is written as a word.
    // Readers must therefore accept either a string or a number for this member.
    if (audio.tail_samples == Steinberg::Vst::kInfiniteTail)
        json.string("infinite");
    else
        json.number(std::int64_t{audio.tail_samples});
    json.key("process_64bit"), json.boolean(audio.process_64bit);
    json.key("editor"), json.boolean(audio.editor);
    json.key("units"), json.number(std::int64_t{audio.units});
    json.key("program_lists"), json.number(std::int64_t{audio.program_lists});
    json.key("note_expression"), json.boolean(audio.note_expression);
    json.key("keyswitch"), json.boolean(audio.keyswitch);
    json.key("midi_mapping"), json.boolean(audio.midi_mapping);
    json.end_object();
}

// Writes one element of the classes array. Its last member is audio or audio_error; a class with
// neither set simply ends after its snapshots.
void write_class(JsonWriter& json, const ClassDescription& described)
{
    json.begin_object();
    json.key("uid"), json.string(described.uid);
    json.key("category"), json.string(described.category);
    json.key("name"), json.string(described.name);
    json.key("vendor"), json.string(described.vendor);
    json.key("version"), json.string(described.version);
    json.key("sdk_version"), json.string(described.sdk_version);
    json.key("subcategories");
    json.begin_array();
    for (const std::string& subcategory : described.subcategories)
        json.string(subcategory);
    json.end_array();
    json.key("class_flags"), json.number(std::int64_t{described.class_flags});
    json.key("cardinality"), json.number(std::int64_t{described.cardinality});
    json.key("snapshots");
    json.begin_array();
    for (const Snapshot& snapshot : described.snapshots) {
        json.begin_object();
        // This is the double overload: 1.5 is written as 1.5 and 2.0 as 2, without a fraction.
        json.key("scale_factor"), json.number(snapshot.scale_factor);
        json.key("path"), json.string(snapshot.path);
        json.end_object();
    }
    json.end_array();
    // The comma keeps key and value in one statement under an unbraced if. Split in two, the
    // second call would fall outside the condition.
    if (described.audio)
        json.key("audio"), write_audio(json, *described.audio);
    else if (described.audio_error)
        json.key("audio_error"), json.string(*described.audio_error);
    json.end_object();
}

// The caller has already written the key, so this array becomes its value. An entry without old
// IDs still gets an empty "old" array.
void write_compatibility(JsonWriter& json, const std::vector<Compatibility>& entries)
{
    json.begin_array();
    for (const Compatibility& entry : entries) {
        json.begin_object();
        json.key("new"), json.string(entry.new_uid);
        json.key("old");
        json.begin_array();
        for (const std::string& uid : entry.old_uids)
            json.string(uid);
        json.end_array();
        json.end_object();
    }
    json.end_array();
}

}  // namespace

std::string description_json(const ModuleDescription& description)
{
    JsonWriter json;
    json.begin_object();
    json.key("path"), json.string(description.path);
    json.key("factory");
    // A missing factory is written as null, not left out. For a module at a.vst3 that could not be
    // loaded, the whole text is {"path":"a.vst3","factory":null,"classes":[]}.
    if (description.factory)
        write_factory(json, *description.factory);
    else
        json.null();
    json.key("classes");
    json.begin_array();
    for (const ClassDescription& described : description.classes)
        write_class(json, described);
    json.end_array();
    // Unlike factory, these members are left out when unset, so a module without a compatibility
    // class shows neither.
    if (description.compatibility)
        json.key("compatibility"), write_compatibility(json, *description.compatibility);
    else if (description.compatibility_error)
        json.key("compatibility_error"), json.string(*description.compatibility_error);
    json.end_object();
    // text() refers to a string inside the local writer; returning by value copies it before the
    // writer is destroyed.
    return json.text();
}

}  // namespace probe
