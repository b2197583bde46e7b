// SPDX-License-Identifier: GPL-3.0-or-later
// The front end's record of one audio processor class.
#pragma once

#include <string>

namespace plugin_scanner {

// Five owned UTF-8 texts; serialised in this order.
struct ScannedPlugin
{
    std::string name;
    std::string vendor;
    std::string uid;
    std::string path;
    std::string subcategories;
};

}  // namespace plugin_scanner
