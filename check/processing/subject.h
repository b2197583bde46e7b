// SPDX-License-Identifier: GPL-3.0-or-later
// One audio class under check: its instance (as plugin_probe makes it), what
// it says of its buses and parameters, and how a check fails.
#pragma once

#include "probe/host_context.h"
#include "probe/plugin_instance.h"

#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace check {

// A check's failure; its text is the check's detail.
class CheckFailure : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

struct AudioBus
{
    Steinberg::int32 channels = 0;
};

struct ClassSubject
{
    explicit ClassSubject(probe::PluginInstance& made);

    probe::PluginInstance& instance;
    Steinberg::Vst::IComponent& component;
    Steinberg::Vst::IAudioProcessor& processor;
    Steinberg::Vst::IEditController& controller;
    // A host context for a second initialize of the component.
    Steinberg::IPtr<probe::HostContext> host;
    std::vector<AudioBus> inputs;   // audio input buses, each activated
    std::vector<AudioBus> outputs;  // audio output buses, each activated
    Steinberg::int32 event_inputs = 0;
    bool processes_64 = false;  // canProcessSampleSize(kSample64)
    std::vector<Steinberg::Vst::ParameterInfo> parameters;  // those getParameterInfo answered for
    // Told the sample rate and the largest block of each processing set up
    // (before setupProcessing), so that an end in it can be placed.
    std::function<void(double sample_rate, Steinberg::int32 max_block)> on_format;
};

// Whether a parameter can take random values from a host: automatable and
// not read-only.
bool is_writable(const Steinberg::Vst::ParameterInfo& info) noexcept;

// "0.5" for a sample rate, "1234567.8" for an odd one.
std::string rate_text(double sample_rate);

}  // namespace check
