// SPDX-License-Identifier: GPL-3.0-or-later
// The compatibility a module declares through its compatibility class.
#pragma once

#include "probe/description.h"

#include "pluginterfaces/base/ipluginbase.h"

#include <optional>
#include <vector>

namespace probe {

// The declarations of the compatibility class `cid` of `factory` (category
// "Plugin Compatibility Class"): its JSON, parsed by the SDK's moduleinfo
// parser into the `compatibility` of `description`, or the reason it could
// not be into `compatibility_error`.
void read_compatibility(Steinberg::IPluginFactory& factory, const Steinberg::TUID cid,
                        ModuleDescription& description);

}  // namespace probe
