// SPDX-License-Identifier: GPL-3.0-or-later
// Finding the installed module bundles.
#pragma once

#include <string>
#include <vector>

namespace vst3_gui {

// The module bundles in the platform's standard locations, in the order of
// those locations and, within one, in the order the search meets them.
std::vector<std::string> installed_bundles();

}  // namespace vst3_gui
