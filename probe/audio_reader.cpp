// SPDX-License-Identifier: GPL-3.0-or-later
#include "probe/audio_reader.h"

#include "probe/plugin_instance.h"

#include "module_process/output.h"
#include "text/utf8.h"

#include "pluginterfaces/gui/iplugview.h"
#include "pluginterfaces/vst/ivstmidicontrollers.h"
#include "pluginterfaces/vst/ivstnoteexpression.h"
#include "pluginterfaces/vst/ivstunits.h"
#include "pluginterfaces/vst/vstspeaker.h"
#include "public.sdk/source/vst/utility/stringconvert.h"

#include <algorithm>
#include <cstdio>
#include <type_traits>

namespace probe {
namespace {

using namespace Steinberg;
using description::AudioBus;
using description::AudioDescription;
using description::Bus;

// Instantiates one audio class and copies what its component, processor and controller report into
// an AudioDescription. describe_audio_class is the entry; it runs read_audio under failure_of, and
// read_audio calls the individual readers in a fixed order, announcing a stage before each group
// so that a crash or hang can be placed. Counts claimed by the module pass through bounded before
// they size a loop or a reservation. Some refusals are skipped or leave a default, while a failed
// getBusInfo throws and ends the reading of the class.
static_assert(description::kInfiniteTail == Vst::kInfiniteTail);
// read_parameters stores up to kMaxParameters infos in the description's parameter_list, so the
// two limits have to stay equal; changing one alone stops the build here.
static_assert(description::kMaxParameterList == static_cast<size_t>(kMaxParameters));

// The window types of this platform that a host embeds an editor in.
#if SMTG_OS_MACOS
const FIDString kPlatformWindowTypes[] = {kPlatformTypeNSView, kPlatformTypeHIView};
#elif SMTG_OS_WINDOWS
const FIDString kPlatformWindowTypes[] = {kPlatformTypeHWND};
#else
// Used on each platform that is neither macOS nor Windows.
const FIDString kPlatformWindowTypes[] = {kPlatformTypeX11EmbedWindowID};
#endif

// One pairing of media type and direction, which read_buses passes unchanged to getBusCount and
// getBusInfo.
struct BusKind
{
    Vst::MediaType type;
    Vst::BusDirection direction;
    const char* name;  // for messages
};

// The audio kinds are read as AudioBus and the event kinds as Bus. The name completes messages
// such as "audio input buses".
constexpr BusKind kAudioInputs{Vst::kAudio, Vst::kInput, "audio input"};
constexpr BusKind kAudioOutputs{Vst::kAudio, Vst::kOutput, "audio output"};
constexpr BusKind kEventInputs{Vst::kEvent, Vst::kInput, "event input"};
constexpr BusKind kEventOutputs{Vst::kEvent, Vst::kOutput, "event output"};

// The first `count` of what a module counts, at most `bound`; a count above
// the bound gets a line on stderr.
int32 bounded(int32 count, int32 bound, const char* what, const ClassContext& context)
{
    // Only a count above the bound is announced. A negative one is silently raised to 0 below.
    if (count > bound) {
        const std::string line = "plugin_probe: class '" + context.name + "' of '" + context.path + "' claims " +
                                 std::to_string(count) + " " + what + "; only the first " + std::to_string(bound) +
                                 " are read\n";
        // Keeps the first errno only, so later failures do not overwrite it. The context is const,
        // but diagnostic_error is a reference, so the caller's variable is what changes.
        if (const int error = plugin_scanner::write_stderr(line); error != 0 && context.diagnostic_error == 0)
            context.diagnostic_error = error;
    }
    // With a bound of 256, a claim of 300 gives 256 and a claim of -1 gives 0. The lower limit
    // matters because callers cast the result to size_t for reserve, where a negative number would
    // become enormous.
    return std::clamp(count, int32{0}, bound);
}

// Takes the field by reference to its array so that N is its full capacity, 128 for a String128.
// That gives the conversion a limit even when the module left out the terminating zero.
template <size_t N>
std::string text_of(const Vst::TChar (&field)[N])
{
    return textlib::to_utf8_lossy(VST3::StringConvert::convert(field, N));
}

// The SDK's name of a speaker arrangement ("Stereo", "5.1"), else its bits as
// 0x and lowercase hexadecimal digits.
std::string arrangement_text(Vst::SpeakerArrangement arrangement)
{
    // False asks for the arrangement's name without the list of its speakers.
    const char* name = Vst::SpeakerArr::getSpeakerArrangementString(arrangement, false);
    if (name && *name)
        return name;
    // Large enough for any 64-bit value: "0x", 16 digits and the terminator take 19 characters.
    char hex[24];
    std::snprintf(hex, sizeof hex, "0x%llx", static_cast<unsigned long long>(arrangement));
    return hex;
}

// The buses of `kind`: AudioBus for audio, with the processor's speaker
// arrangement of each, else Bus.
template <typename BusType>
std::vector<BusType> read_buses(const PluginInstance& instance, const BusKind& kind, const ClassContext& context)
{
    // The unbounded claim is kept for the error text, so a failure reads "bus 3 of 300" even when
    // only 256 would be read.
    const int32 claimed = instance.component().getBusCount(kind.type, kind.direction);
    const int32 count = bounded(claimed, kMaxBuses, (std::string(kind.name) + " buses").c_str(), context);
    std::vector<BusType> buses;
    buses.reserve(static_cast<size_t>(count));
    for (int32 index = 0; index < count; ++index) {
        Vst::BusInfo info{};
        // A refused bus throws instead of being skipped, since leaving it out would shift the
        // index of each bus after it. The error ends the whole class, not just this list.
        if (const tresult result = instance.component().getBusInfo(kind.type, kind.direction, index, info);
            result != kResultOk)
            throw ProbeError("getBusInfo failed for " + std::string(kind.name) + " bus " + std::to_string(index) +
                             " of " + std::to_string(claimed) + " (" + result_text(result) + ")");
        BusType bus;
        bus.name = text_of(info.name);
        bus.main = info.busType == Vst::kMain;
        bus.channels = info.channelCount;
        bus.default_active = (info.flags & Vst::BusInfo::kDefaultActive) != 0;
        bus.control_voltage = (info.flags & Vst::BusInfo::kIsControlVoltage) != 0;
        // For Bus this branch is discarded at compile time. An arrangement the processor refuses
        // leaves the field at its default and does not fail the bus.
        if constexpr (std::is_same_v<BusType, AudioBus>) {
            Vst::SpeakerArrangement arrangement = 0;
            if (instance.processor().getBusArrangement(kind.direction, index, arrangement) == kResultOk)
                bus.arrangement = arrangement_text(arrangement);
        }
        buses.push_back(std::move(bus));
    }
    return buses;
}

// Copies the info field by field and tests each flag bit separately, so one parameter can be, for
// example, both hidden and read-only. The default value is the normalized one, as the controller
// gives it.
description::Parameter parameter_of(const Vst::ParameterInfo& info)
{
    using Flags = Vst::ParameterInfo::ParameterFlags;
    description::Parameter parameter;
    parameter.id = info.id;
    parameter.title = text_of(info.title);
    parameter.short_title = text_of(info.shortTitle);
    parameter.units = text_of(info.units);
    parameter.step_count = info.stepCount;
    parameter.default_value = info.defaultNormalizedValue;
    parameter.unit_id = info.unitId;
    parameter.can_automate = (info.flags & Flags::kCanAutomate) != 0;
    parameter.read_only = (info.flags & Flags::kIsReadOnly) != 0;
    parameter.wrap_around = (info.flags & Flags::kIsWrapAround) != 0;
    parameter.list = (info.flags & Flags::kIsList) != 0;
    parameter.hidden = (info.flags & Flags::kIsHidden) != 0;
    parameter.program_change = (info.flags & Flags::kIsProgramChange) != 0;
    parameter.bypass = (info.flags & Flags::kIsBypass) != 0;
    return parameter;
}

// The parameter count and, from the infos of the first kMaxParameters, the
// summary, and with the context's parameter_list each info. An index whose
// info the controller refuses counts for nothing.
void read_parameters(Vst::IEditController& controller, const ClassContext& context, AudioDescription& audio)
{
    // Stores the claim as it came, even when negative or above the bound. The tallies below cover
    // only infos that were actually read, so they can add up to less.
    audio.parameters = controller.getParameterCount();
    const int32 count = bounded(audio.parameters, kMaxParameters, "parameters", context);
    // Creates the list even when there are no parameters, which tells "asked for, none found" from
    // "not asked for". The loop then tests the list itself, not the context's flag.
    if (context.parameter_list)
        audio.parameter_list.emplace().reserve(static_cast<size_t>(count));
    for (int32 index = 0; index < count; ++index) {
        Vst::ParameterInfo info{};
        // Skips without leaving a gap, so a position in parameter_list need not equal the
        // controller's index.
        if (controller.getParameterInfo(index, info) != kResultOk)
            continue;
        // One flagged parameter is enough to set these two for good, whereas the three below count
        // how many parameters carry the flag.
        audio.bypass_parameter |= (info.flags & Vst::ParameterInfo::kIsBypass) != 0;
        audio.program_change_parameter |= (info.flags & Vst::ParameterInfo::kIsProgramChange) != 0;
        audio.automatable_parameters += (info.flags & Vst::ParameterInfo::kCanAutomate) != 0 ? 1 : 0;
        audio.read_only_parameters += (info.flags & Vst::ParameterInfo::kIsReadOnly) != 0 ? 1 : 0;
        audio.hidden_parameters += (info.flags & Vst::ParameterInfo::kIsHidden) != 0 ? 1 : 0;
        if (audio.parameter_list)
            audio.parameter_list->push_back(parameter_of(info));
    }
}

// Whether the controller answers createView("editor") with a view, and what
// the view says of itself: whether it can be embedded in this platform's
// window, whether it can be resized, its initial size. The view is released
// at once and never attached.
void read_editor(Vst::IEditController& controller, AudioDescription& audio)
{
    // createView returns a reference that belongs to the caller. owned adopts it without adding
    // another, so the view is released on each way out of this function, including an exception.
    const IPtr<IPlugView> view = owned(controller.createView(Vst::ViewType::kEditor));
    audio.editor = view != nullptr;
    if (!view)
        return;
    // One accepted type is enough, and the remaining types are then not asked about.
    audio.editor_embeddable =
        std::any_of(std::begin(kPlatformWindowTypes), std::end(kPlatformWindowTypes),
                    [&](FIDString type) { return view->isPlatformTypeSupported(type) == kResultTrue; });
    audio.editor_resizable = view->canResize() == kResultTrue;
    // Width and height are differences of the edges: a rect from 10,10 to 810,610 gives 800 by
    // 600. A refused getSize leaves editor_size untouched.
    if (ViewRect rect; view->getSize(&rect) == kResultOk)
        audio.editor_size = description::EditorSize{rect.getWidth(), rect.getHeight()};
}

// The first kMaxProgramLists program lists, each with the names of its
// first kMaxProgramNames programs; a list whose info the unit refuses is
// left out, a name it refuses is none.
std::vector<description::ProgramList> read_program_lists(Vst::IUnitInfo& units, int32 claimed,
                                                         const ClassContext& context)
{
    // Here claimed is the same count that the caller has already stored in program_lists, so that
    // number can exceed the lists returned.
    const int32 count =
        bounded(claimed, static_cast<int32>(description::kMaxProgramLists), "program lists", context);
    std::vector<description::ProgramList> lists;
    for (int32 index = 0; index < count; ++index) {
        Vst::ProgramListInfo info{};
        if (units.getProgramListInfo(index, info) != kResultOk)
            continue;
        description::ProgramList list;
        list.id = info.id;
        list.name = text_of(info.name);
        // The list's id goes into the message because several lists of one class may each exceed
        // the bound.
        const int32 programs = bounded(info.programCount, static_cast<int32>(description::kMaxProgramNames),
                                       ("programs in program list " + std::to_string(info.id)).c_str(), context);
        list.programs.reserve(static_cast<size_t>(programs));
        for (int32 program = 0; program < programs; ++program) {
            Vst::String128 name{};
            // A refused name still takes up an entry, so that position n in the list remains
            // program n.
            if (units.getProgramName(info.id, program, name) == kResultOk)
                list.programs.emplace_back(text_of(name));
            else
                list.programs.emplace_back(std::nullopt);
        }
        lists.push_back(std::move(list));
    }
    return lists;
}

// Asks the controller for its optional interfaces. Without IUnitInfo the unit and program list
// fields keep their defaults. For the last three, only the presence of the interface is recorded:
// the temporary FUnknownPtr gives its reference back at the end of the statement and none of their
// methods is called.
void read_controller_interfaces(Vst::IEditController& controller, const ClassContext& context,
                                AudioDescription& audio)
{
    if (const FUnknownPtr<Vst::IUnitInfo> units(&controller); units) {
        audio.units = units->getUnitCount();
        audio.program_lists = units->getProgramListCount();
        audio.program_list_names = read_program_lists(*units, audio.program_lists, context);
    }
    audio.note_expression = FUnknownPtr<Vst::INoteExpressionController>(&controller).getInterface() != nullptr;
    audio.keyswitch = FUnknownPtr<Vst::IKeyswitchController>(&controller).getInterface() != nullptr;
    audio.midi_mapping = FUnknownPtr<Vst::IMidiMapping>(&controller).getInterface() != nullptr;
}

AudioDescription read_audio(IPluginFactory& factory, const TUID cid, const ClassContext& context)
{
    // Receives the stages as well, so that creation can be told before the buses stage below. As a
    // local it outlives all the readers and is taken down when this function returns or throws.
    const PluginInstance instance(factory, cid, context.stages);
    AudioDescription audio;
    context.stages.enter(Step::buses);
    audio.buses.audio_inputs = read_buses<AudioBus>(instance, kAudioInputs, context);
    audio.buses.audio_outputs = read_buses<AudioBus>(instance, kAudioOutputs, context);
    audio.buses.event_inputs = read_buses<Bus>(instance, kEventInputs, context);
    audio.buses.event_outputs = read_buses<Bus>(instance, kEventOutputs, context);
    context.stages.enter(Step::parameters);
    read_parameters(instance.controller(), context, audio);
    context.stages.enter(Step::activate);
    // Asked before activation, because a host settles the sample size when it sets up processing.
    audio.process_64bit = instance.processor().canProcessSampleSize(Vst::kSample64) == kResultTrue;
    {
        // Latency and tail are read while the processor is active. The inner scope ends the
        // activation before the editor and the controller interfaces are touched.
        const Activation active(instance);
        audio.latency_samples = instance.processor().getLatencySamples();
        audio.tail_samples = instance.processor().getTailSamples();
    }
    context.stages.enter(Step::view);
    read_editor(instance.controller(), audio);
    context.stages.enter(Step::interfaces);
    read_controller_interfaces(instance.controller(), context, audio);
    return audio;
}

}  // namespace

// Fills either audio or audio_error. The assignment happens only once read_audio has returned, so
// a failure halfway leaves no partial description behind. By then the instance has been destroyed
// too, which is why done, told after success and failure alike, also covers the teardown.
void describe_audio_class(IPluginFactory& factory, const TUID cid, const ClassContext& context,
                          description::ClassDescription& described)
{
    // A module's exception can tell any bytes.
    const std::optional<std::string> error =
        failure_of([&] { described.audio = read_audio(factory, cid, context); });
    if (error)
        described.audio_error = textlib::to_utf8_lossy(*error);
    context.stages.enter(Step::done);
}

}  // namespace probe
