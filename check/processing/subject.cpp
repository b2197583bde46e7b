// SPDX-License-Identifier: GPL-3.0-or-later
#include "check/processing/subject.h"

#include <cstdio>

namespace check {

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

// Asks a class once about its buses, its 64-bit support and its parameters, and keeps the answers
// for the checks. Building a ClassSubject also activates the audio buses and the event inputs, so
// it changes the component.
std::vector<AudioBus> audio_buses(IComponent& component, BusDirection direction)
{
    std::vector<AudioBus> buses;
    const int32 count = component.getBusCount(kAudio, direction);
    for (int32 index = 0; index < count; ++index) {
        BusInfo info{};
        // A bus without an answer stays in the list with no channels, so that positions still
        // match the class's bus indices.
        if (component.getBusInfo(kAudio, direction, index, info) != kResultOk)
            info.channelCount = 0;
        component.activateBus(kAudio, direction, index, true);
        buses.push_back({info.channelCount > 0 ? info.channelCount : 0});
    }
    return buses;
}

}  // namespace

ClassSubject::ClassSubject(probe::PluginInstance& made)
    : instance(made), component(made.component()), processor(made.processor()), controller(made.controller()),
      host(owned(new probe::HostContext()))
{
    inputs = audio_buses(component, kInput);
    outputs = audio_buses(component, kOutput);
    event_inputs = component.getBusCount(kEvent, kInput);
    for (int32 index = 0; index < event_inputs; ++index)
        component.activateBus(kEvent, kInput, index, true);
    processes_64 = processor.canProcessSampleSize(kSample64) == kResultTrue;
    const int32 count = controller.getParameterCount();
    for (int32 index = 0; index < count; ++index) {
        ParameterInfo info{};
        // Parameters that give no answer are left out, so a position here may differ from the
        // class's index.
        if (controller.getParameterInfo(index, info) == kResultOk)
            parameters.push_back(info);
    }
}

bool is_writable(const ParameterInfo& info) noexcept
{
    return (info.flags & ParameterInfo::kCanAutomate) != 0 && (info.flags & ParameterInfo::kIsReadOnly) == 0;
}

std::string rate_text(double sample_rate)
{
    char text[32];
    // Ten significant digits without trailing zeros: 44100.0 becomes "44100".
    std::snprintf(text, sizeof text, "%.10g", sample_rate);
    return text;
}

}  // namespace check
