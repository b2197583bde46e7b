// SPDX-License-Identifier: GPL-3.0-or-later
// What --moduleinfo does to a module's line: check the file against the scan,
// or make the line from the file instead of loading the module.
#pragma once

#include "scan_all/moduleinfo/module_info_mode.h"
#include "scan_all/result/result_line.h"
#include "scan_all/result/scan_outcome.h"

#include <optional>
#include <string>

namespace scan_all {

// The line of `module` made from its moduleinfo.json (status ok or
// no-audio-classes), when the file parses and its factory does not call its
// classes discardable; else nothing, and the module is to be scanned.
std::optional<ModuleLine> line_from_module_info(const std::string& module);

// The line of `module` whose scan came to `outcome`, with the members that
// `mode` adds.
ModuleLine line_after_scan(ModuleInfoMode mode, const std::string& module, const ScanOutcome& outcome);

}  // namespace scan_all
