// SPDX-License-Identifier: GPL-3.0-or-later
// plugin_probe's line as plugin_scan_all reads it: the description, and the
// scan report that a plain scan of the same module prints.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace scan_all {

struct ProbeAnswer
{
    std::string description;          // the probe's object, as it stands
    std::string plugins;              // the scanner's report of the same module, byte for byte
    std::size_t audio_classes = 0;    // the report's elements
    bool loaded = false;              // the module was loaded (its factory is not null)
    bool instantiation_failed = false;  // an audio class has an audio_error
};

// The answer in `line` (the probe's stdout without its newline): nothing
// when it is not one JSON object of the probe's shape. The report is made
// from the audio classes in the order listed, each with its name, vendor,
// uid, the path and its sub-categories joined with "|", written as
// plugin_scanner writes them.
std::optional<ProbeAnswer> read_probe_answer(std::string_view line);

}  // namespace scan_all
