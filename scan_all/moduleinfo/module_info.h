// SPDX-License-Identifier: GPL-3.0-or-later
// What a module's moduleinfo.json says about its audio classes, read with the
// SDK's own parser, as the records that the scanner's report is made of.
#pragma once

#include "report/scanned_plugin.h"

#include <string>
#include <string_view>
#include <vector>

namespace scan_all {

struct ModuleInfo
{
    enum class State
    {
        absent,   // no file
        invalid,  // the file cannot be used; `reason` says why
        parsed,
    };
    State state = State::absent;
    std::string reason;  // one line
    // The audio classes (kVstAudioEffectClass) in file order, as the scanner reports
    // them: the class vendor or else the factory's, the identifier as 32
    // uppercase hexadecimal digits, the sub-categories joined with "|", and
    // `path` the module's path as given.
    std::vector<plugin_scanner::ScannedPlugin> audio_classes;
    bool classes_discardable = false;  // the factory's flag
    // Where asked for: the factory and every class of the file, with the
    // fields beyond those five, as plugin_probe's line has them (JSON text:
    // "factory", "classes" and, where the file has any, "compatibility").
    std::string described;
};

// Deeper nesting than this is refused before the parser, whose descent has
// no limit of its own.
inline constexpr int kMaxModuleInfoDepth = 32;

// Reads the file of the bundle `module_path` (see module_info_file.h); with
// `described`, ModuleInfo::described too.
ModuleInfo read_module_info(const std::string& module_path, bool described = false);

// Parses the text of a file.
ModuleInfo parse_module_info(std::string_view text, const std::string& module_path, bool described = false);

}  // namespace scan_all
