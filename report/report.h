// SPDX-License-Identifier: GPL-3.0-or-later
// The scan report: one compact JSON array of the scanned classes.
#pragma once

#include "report/scanned_plugin.h"

#include <string>
#include <vector>

namespace plugin_scanner {

struct SerializedReport
{
    std::string json;   // the report, without the trailing newline
    std::string error;  // why it could not be written; empty on success
};

// Objects with the members "name", "vendor", "uid", "path", "subcategories",
// in that order, no whitespace. Control bytes are escaped as \b \t \n \f \r or
// \u00xx; '"' and '\' are escaped; everything else stands as it is. Fails for
// a path that is not valid UTF-8.
SerializedReport serialize_report(const std::vector<ScannedPlugin>& plugins);

}  // namespace plugin_scanner
