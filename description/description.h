// SPDX-License-Identifier: GPL-3.0-or-later
// What is known of one module: the factory, every class it lists, what an
// instance of each audio class reports, and the module's compatibility
// declarations. plugin_probe fills it from the loaded module, plugin_scan_all
// from a moduleinfo.json; description_json.h has its JSON form, the probe's
// line. Every text is valid UTF-8: whoever fills it in makes it so.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace description {

// The bounds of the lists an instance reports: the most program lists, the
// most names of one list, and the most parameters of parameter_list (the
// parameter infos that plugin_probe walks).
inline constexpr std::size_t kMaxProgramLists = 64;
inline constexpr std::size_t kMaxProgramNames = 1024;
inline constexpr std::size_t kMaxParameterList = 65536;

struct FactoryFlags
{
    bool unicode = false;
    bool classes_discardable = false;
    bool component_non_discardable = false;
};

struct FactoryDescription
{
    std::string vendor;
    std::string url;
    std::string email;
    FactoryFlags flags;
};

struct Snapshot
{
    double scale_factor = 1.0;  // not finite: the JSON form has null
    std::string path;  // relative to the bundle where it lies inside it, as moduleinfo.json has it
};

struct Bus
{
    std::string name;
    bool main = true;  // else aux
    std::int32_t channels = 0;
    bool default_active = false;
    bool control_voltage = false;  // BusInfo::kIsControlVoltage
};

struct AudioBus : Bus
{
    // The SDK's name of the processor's speaker arrangement ("Stereo"),
    // else "0x" and its bits in lowercase hexadecimal; none where the
    // processor does not answer.
    std::optional<std::string> arrangement;
};

struct Buses
{
    std::vector<AudioBus> audio_inputs;
    std::vector<AudioBus> audio_outputs;
    std::vector<Bus> event_inputs;
    std::vector<Bus> event_outputs;
};

struct EditorSize
{
    std::int32_t width = 0;
    std::int32_t height = 0;
};

// One parameter's info, as the controller gives it (--parameters).
struct Parameter
{
    std::uint32_t id = 0;
    std::string title;
    std::string short_title;
    std::string units;
    std::int32_t step_count = 0;
    double default_value = 0;  // normalised; not finite: the JSON form has null
    std::int32_t unit_id = 0;
    bool can_automate = false;
    bool read_only = false;
    bool wrap_around = false;
    bool list = false;
    bool hidden = false;
    bool program_change = false;
    bool bypass = false;
};

// One program list of IUnitInfo, with the names of its programs.
struct ProgramList
{
    std::int32_t id = 0;
    std::string name;
    std::vector<std::optional<std::string>> programs;  // none: getProgramName failed
};

// The SDK's Vst::kInfiniteTail: a tail that never ends.
inline constexpr std::uint32_t kInfiniteTail = 0xFFFFFFFF;

// What an instance of an audio class reports once initialised and connected.
struct AudioDescription
{
    Buses buses;
    std::int32_t parameters = 0;              // the controller's count
    bool bypass_parameter = false;            // among the parameters walked
    bool program_change_parameter = false;
    std::int32_t automatable_parameters = 0;
    std::int32_t read_only_parameters = 0;
    std::int32_t hidden_parameters = 0;
    std::uint32_t latency_samples = 0;
    std::uint32_t tail_samples = 0;           // or kInfiniteTail
    bool process_64bit = false;
    bool editor = false;
    // Of the view that createView made, never attached; false, false and
    // none without one.
    bool editor_embeddable = false;  // isPlatformTypeSupported for this platform's window type
    bool editor_resizable = false;   // canResize
    std::optional<EditorSize> editor_size;  // none: getSize failed
    std::int32_t units = 0;
    std::int32_t program_lists = 0;
    std::vector<ProgramList> program_list_names;  // the first of them, each with the first of its programs
    bool note_expression = false;
    bool keyswitch = false;
    bool midi_mapping = false;
    // With --parameters only: the infos walked, in index order.
    std::optional<std::vector<Parameter>> parameter_list;
};

struct ClassDescription
{
    std::string uid;  // 32 uppercase hexadecimal digits
    std::string category;
    std::string name;
    std::string vendor;  // the class's, else the factory's
    std::string version;
    std::string sdk_version;
    std::vector<std::string> subcategories;
    std::uint32_t class_flags = 0;
    std::int32_t cardinality = 0;
    std::vector<Snapshot> snapshots;
    // Audio classes that were instantiated only: one of the two.
    std::optional<AudioDescription> audio;
    std::optional<std::string> audio_error;
};

struct Compatibility
{
    std::string new_uid;
    std::vector<std::string> old_uids;
};

struct ModuleDescription
{
    std::string path;                          // as given
    std::optional<FactoryDescription> factory; // none: the module could not be loaded or read
    std::vector<ClassDescription> classes;
    // Where the module declares its compatibility: the declarations, or why
    // they could not be read.
    std::optional<std::vector<Compatibility>> compatibility;
    std::optional<std::string> compatibility_error;
};

}  // namespace description
