// SPDX-License-Identifier: GPL-3.0-or-later
// The compatibility a module declares through its compatibility class.
#pragma once

#include "description/description.h"

#include "pluginterfaces/base/ipluginbase.h"

#include <optional>
#include <string_view>
#include <vector>

namespace probe {

// The declarations of the compatibility class `cid` of `factory` (category
// "Plugin Compatibility Class"): its JSON, parsed by parse_compatibility
// into the `compatibility` of `description`, or the reason it could not be
// into `compatibility_error`, their texts made valid UTF-8.
void read_compatibility(Steinberg::IPluginFactory& factory, const Steinberg::TUID cid,
                        description::ModuleDescription& description);

// The declarations of a compatibility JSON text (JSON5, as the SDK reads
// it): an array of objects, each with a non-empty "New" text and a
// non-empty "Old" array of texts, other keys ignored. Checked and worded as
// the SDK's ModuleInfoLib::parseCompatibilityJson does, whose header would
// bring <iostream> and its start-up cost to every probe. Throws ProbeError
// "its JSON does not parse: <the SDK's error text>" (its last line without
// its newline) otherwise.
// The texts are as the JSON spells them.
std::vector<description::Compatibility> parse_compatibility(std::string_view json);

}  // namespace probe
