// SPDX-License-Identifier: GPL-3.0-or-later
// Finding the installed module bundles.
#pragma once

#include <string>
#include <vector>

namespace vst3_gui {

// The module bundles in the platform's standard locations, in the order of
// those locations and, within one, in the order the search meets them.
std::vector<std::string> installed_bundles();

// The module bundles below each of `folders`, searched as installed_bundles()
// searches its locations: one list per folder, each bundle listed once over
// all of them, and none for a folder that cannot be read. Linux only, as is
// plugin_scan_all, its user.
std::vector<std::vector<std::string>> bundles_below(const std::vector<std::string>& folders);

}  // namespace vst3_gui
