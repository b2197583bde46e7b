// SPDX-License-Identifier: GPL-3.0-or-later
// The front end's only view of the vst3_gui library: owned values, no handles.
#pragma once

#include "report/scanned_plugin.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace plugin_scanner {

struct ModuleScan
{
    std::vector<ScannedPlugin> plugins;
    int diagnostic_error = 0;  // errno of a library line that could not be written to stderr; 0: none
    // Unset when the library scanned the module (plugins may be empty all
    // the same); else why it could not, as a reason word (reason_word).
    std::optional<std::string_view> failure;
};

// The audio processor classes of the module at `path`, in the library's
// order, every text valid UTF-8. Empty when nothing was found, whatever the
// reason (the library has written it to standard error where there is one,
// and `failure` tells it).
ModuleScan scan_module(const std::string& path);

// The installed module bundles, each valid UTF-8; empty when none were found
// or the search failed.
std::vector<std::string> get_module_paths();

}  // namespace plugin_scanner
