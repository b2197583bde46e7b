// SPDX-License-Identifier: GPL-3.0-or-later
// Describing one module: loaded as plugin_scanner loads it, every class
// read, every audio class instantiated.
#pragma once

#include "description/description.h"

#include "module_process/verdict_channel.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace probe {

struct ModuleProbe
{
    description::ModuleDescription description;  // its texts made valid UTF-8
    int diagnostic_error = 0;  // errno of a line that could not be written to stderr; 0: none
    int32_t reason = 0;        // VST3_GUI_REASON_NONE when described, else why the module could not be read
};

// Told of the probe once the module is read and before it is released, so
// that the description is out before the module's exit function runs.
using BeforeRelease = std::function<void(const ModuleProbe& probe)>;

// What the command line asks of a probe beyond the module's path.
struct ProbeChoices
{
    std::vector<std::string> skipped;  // audio classes left without an instance (--skip), uppercase uids
    bool parameter_list = false;       // each audio class's parameters listed too (--parameters)
};

// Loads the module at `path` through the scanner's loader (the same checks,
// failures and lines on stderr), reads its factory, its classes in factory
// order (at most the loader's bound) with their snapshots, describes each
// audio class from an instance (describe_audio_class) but those whose uid
// `choices.skipped` lists (32 uppercase hexadecimal digits; their class fields and
// the audio_error "skipped") and reads the first compatibility class; hands
// the probe to `before_release` and releases the module (its exit function
// runs). A module that cannot be loaded, or whose factory throws while it is
// read, leaves the description with the path alone: no factory, no classes,
// and `before_release` is not called. `channel` is told "stage loaded" once
// the module is loaded with its factory, and the steps of each audio class
// (probe/stages.h).
ModuleProbe describe_module(const std::string& path, const plugin_scanner::VerdictChannel& channel,
                            const ProbeChoices& choices, const BeforeRelease& before_release);

}  // namespace probe
