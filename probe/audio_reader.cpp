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

static_assert(description::kInfiniteTail == Vst::kInfiniteTail);

struct BusKind
{
    Vst::MediaType type;
    Vst::BusDirection direction;
    const char* name;  // for messages
};

constexpr BusKind kAudioInputs{Vst::kAudio, Vst::kInput, "audio input"};
constexpr BusKind kAudioOutputs{Vst::kAudio, Vst::kOutput, "audio output"};
constexpr BusKind kEventInputs{Vst::kEvent, Vst::kInput, "event input"};
constexpr BusKind kEventOutputs{Vst::kEvent, Vst::kOutput, "event output"};

// The first `count` of what a module counts, at most `bound`; a count above
// the bound gets a line on stderr.
int32 bounded(int32 count, int32 bound, const char* what, const ClassContext& context)
{
    if (count > bound) {
        const std::string line = "plugin_probe: class '" + context.name + "' of '" + context.path + "' claims " +
                                 std::to_string(count) + " " + what + "; only the first " + std::to_string(bound) +
                                 " are read\n";
        if (const int error = plugin_scanner::write_stderr(line); error != 0 && context.diagnostic_error == 0)
            context.diagnostic_error = error;
    }
    return std::clamp(count, int32{0}, bound);
}

// The SDK's name of a speaker arrangement ("Stereo", "5.1"), else its bits as
// 0x and lowercase hexadecimal digits.
std::string arrangement_text(Vst::SpeakerArrangement arrangement)
{
    const char* name = Vst::SpeakerArr::getSpeakerArrangementString(arrangement, false);
    if (name && *name)
        return name;
    char hex[24];
    std::snprintf(hex, sizeof hex, "0x%llx", static_cast<unsigned long long>(arrangement));
    return hex;
}

// The buses of `kind`: AudioBus for audio, with the processor's speaker
// arrangement of each, else Bus.
template <typename BusType>
std::vector<BusType> read_buses(const PluginInstance& instance, const BusKind& kind, const ClassContext& context)
{
    const int32 claimed = instance.component().getBusCount(kind.type, kind.direction);
    const int32 count = bounded(claimed, kMaxBuses, (std::string(kind.name) + " buses").c_str(), context);
    std::vector<BusType> buses;
    buses.reserve(static_cast<size_t>(count));
    for (int32 index = 0; index < count; ++index) {
        Vst::BusInfo info{};
        if (const tresult result = instance.component().getBusInfo(kind.type, kind.direction, index, info);
            result != kResultOk)
            throw ProbeError("getBusInfo failed for " + std::string(kind.name) + " bus " + std::to_string(index) +
                             " of " + std::to_string(claimed) + " (" + result_text(result) + ")");
        BusType bus;
        bus.name = textlib::to_utf8_lossy(
            VST3::StringConvert::convert(info.name, sizeof info.name / sizeof info.name[0]));
        bus.main = info.busType == Vst::kMain;
        bus.channels = info.channelCount;
        bus.default_active = (info.flags & Vst::BusInfo::kDefaultActive) != 0;
        if constexpr (std::is_same_v<BusType, AudioBus>) {
            Vst::SpeakerArrangement arrangement = 0;
            if (instance.processor().getBusArrangement(kind.direction, index, arrangement) == kResultOk)
                bus.arrangement = arrangement_text(arrangement);
        }
        buses.push_back(std::move(bus));
    }
    return buses;
}

// The parameter count and, from the infos of the first kMaxParameters, the
// summary. An index whose info the controller refuses counts for nothing.
void read_parameters(Vst::IEditController& controller, const ClassContext& context, AudioDescription& audio)
{
    audio.parameters = controller.getParameterCount();
    const int32 count = bounded(audio.parameters, kMaxParameters, "parameters", context);
    for (int32 index = 0; index < count; ++index) {
        Vst::ParameterInfo info{};
        if (controller.getParameterInfo(index, info) != kResultOk)
            continue;
        audio.bypass_parameter |= (info.flags & Vst::ParameterInfo::kIsBypass) != 0;
        audio.program_change_parameter |= (info.flags & Vst::ParameterInfo::kIsProgramChange) != 0;
        audio.automatable_parameters += (info.flags & Vst::ParameterInfo::kCanAutomate) != 0 ? 1 : 0;
    }
}

// Whether the controller answers createView("editor") with a view; the view
// is released at once and never attached.
bool has_editor(Vst::IEditController& controller)
{
    const IPtr<IPlugView> view = owned(controller.createView(Vst::ViewType::kEditor));
    return view != nullptr;
}

void read_controller_interfaces(Vst::IEditController& controller, AudioDescription& audio)
{
    if (const FUnknownPtr<Vst::IUnitInfo> units(&controller); units) {
        audio.units = units->getUnitCount();
        audio.program_lists = units->getProgramListCount();
    }
    audio.note_expression = FUnknownPtr<Vst::INoteExpressionController>(&controller).getInterface() != nullptr;
    audio.keyswitch = FUnknownPtr<Vst::IKeyswitchController>(&controller).getInterface() != nullptr;
    audio.midi_mapping = FUnknownPtr<Vst::IMidiMapping>(&controller).getInterface() != nullptr;
}

AudioDescription read_audio(IPluginFactory& factory, const TUID cid, const ClassContext& context)
{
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
    audio.process_64bit = instance.processor().canProcessSampleSize(Vst::kSample64) == kResultTrue;
    {
        const Activation active(instance);
        audio.latency_samples = instance.processor().getLatencySamples();
        audio.tail_samples = instance.processor().getTailSamples();
    }
    context.stages.enter(Step::view);
    audio.editor = has_editor(instance.controller());
    context.stages.enter(Step::interfaces);
    read_controller_interfaces(instance.controller(), audio);
    return audio;
}

}  // namespace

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
