// SPDX-License-Identifier: GPL-3.0-or-later
// plugin_probe's line: a module's description as compact JSON.
#pragma once

#include "probe/description.h"

#include <string>

namespace probe {

// The description as one compact JSON object, members in the documented
// order (plugin_probe(1)), without a trailing newline. Every text is made
// valid UTF-8, so this cannot fail.
std::string description_json(const ModuleDescription& description);

}  // namespace probe
