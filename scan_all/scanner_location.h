// SPDX-License-Identifier: GPL-3.0-or-later
// Where the default scanner is: next to this program's own executable.
#pragma once

#include <string>

namespace scan_all {

// "<directory of this executable>/plugin_scanner", or empty when the
// executable's own path cannot be read.
std::string default_scanner_path();

}  // namespace scan_all
