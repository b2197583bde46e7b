// SPDX-License-Identifier: GPL-3.0-or-later
// Describing one module: loaded as plugin_scanner loads it, every class
// read, every audio class instantiated.
#pragma once

#include "description/description.h"

#include "module_process/verdict_channel.h"

#include <cstdint>
#include <string>

namespace probe {

struct ModuleProbe
{
    description::ModuleDescription description;  // its texts made valid UTF-8
    int diagnostic_error = 0;  // errno of a line that could not be written to stderr; 0: none
    int32_t reason = 0;        // VST3_GUI_REASON_NONE when described, else why the module could not be read
};

// Loads the module at `path` through the scanner's loader (the same checks,
// failures and lines on stderr), reads its factory, its classes in factory
// order (at most the loader's bound) with their snapshots, describes each
// audio class from an instance (describe_audio_class) and reads the first
// compatibility class, then releases the module (its exit function runs).
// A module that cannot be loaded, or whose factory throws while it is read,
// leaves the description with the path alone: no factory, no classes.
// `channel` is told "stage loaded" once the module is loaded with its
// factory, and the steps of each audio class (probe/stages.h). With
// `parameter_list` each audio class's parameters are listed too.
ModuleProbe describe_module(const std::string& path, const plugin_scanner::VerdictChannel& channel,
                            bool parameter_list);

}  // namespace probe
