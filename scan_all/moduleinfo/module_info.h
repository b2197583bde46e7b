// SPDX-License-Identifier: GPL-3.0-or-later
// What a module's moduleinfo.json says about the module, read with the SDK's
// own parser: its description, and its audio classes as the records that
// the scanner's report is made of.
#pragma once

#include "description/description.h"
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
    // The factory and every class of the file as plugin_probe describes
    // them: the class vendor is the factory's where the class names none,
    // an identifier that is not 32 hexadecimal digits is empty, and the
    // compatibility declarations are there where the file has any. No
    // class has `audio` or `audio_error`.
    description::ModuleDescription description;
};

// Deeper nesting than this is refused before the parser, whose descent has
// no limit of its own.
inline constexpr int kMaxModuleInfoDepth = 32;

// Reads the file of the bundle `module_path` (see module_info_file.h).
ModuleInfo read_module_info(const std::string& module_path);

// Parses the text of a file.
ModuleInfo parse_module_info(std::string_view text, const std::string& module_path);

}  // namespace scan_all
