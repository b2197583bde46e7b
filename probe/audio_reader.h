// SPDX-License-Identifier: GPL-3.0-or-later
// What an audio class reports about itself once instantiated.
#pragma once

#include "probe/stages.h"

#include "description/description.h"

#include "pluginterfaces/base/ipluginbase.h"

#include <string>

namespace probe {

// The most buses of one media type and direction that are read, and the most
// parameter infos walked. Real plug-ins stay far below both; a module that
// claims more has the rest left out and gets a line on stderr.
inline constexpr Steinberg::int32 kMaxBuses = 256;
inline constexpr Steinberg::int32 kMaxParameters = 65536;

// Who a line on stderr is about, and where the class's steps are told.
struct ClassContext
{
    const char* path;  // the module's, as given
    const std::string& name;
    int& diagnostic_error;  // takes the errno of the first line that could not be written
    const ClassStages& stages;
    bool parameter_list = false;  // each parameter's info too (--parameters)
};

// Instantiates the audio class `cid` of `factory` (PluginInstance), reads its
// buses, parameters, latency and tail (while set up and active), sample
// sizes, editor view, units, program lists with their names and controller
// interfaces, and takes the instance down again, each step told to the
// context's stages before it is taken, and done after the class. The class's audio_error instead
// where a step fails or module code throws. Texts are made valid UTF-8.
void describe_audio_class(Steinberg::IPluginFactory& factory, const Steinberg::TUID cid, const ClassContext& context,
                          description::ClassDescription& described);

}  // namespace probe
