// SPDX-License-Identifier: GPL-3.0-or-later
// The front end's only view of the vst3_gui library: owned values, no handles.
#pragma once

#include "report/scanned_plugin.h"

#include <string>
#include <vector>

namespace plugin_scanner {

struct ModuleScan
{
    std::vector<ScannedPlugin> plugins;
    int diagnostic_error = 0;  // errno of a library line that could not be written to stderr; 0: none
};

// The audio processor classes of the module at `path`, in the library's
// order, every text valid UTF-8. Empty when nothing was found, whatever the
// reason (the library has written it to standard error where there is one).
ModuleScan scan_module(const std::string& path);

// The installed module bundles, each valid UTF-8; empty when none were found
// or the search failed.
std::vector<std::string> get_module_paths();

}  // namespace plugin_scanner
