// SPDX-License-Identifier: GPL-3.0-or-later
// A class identifier as the report writes it.
#pragma once

#include "pluginterfaces/base/funknown.h"

#include <string>

namespace vst3_gui {

// The 16 bytes of `id` in stored order as 32 uppercase hexadecimal digits:
// what the SDK's UID::toString(false) gives, without its snprintf per byte.
std::string uid_text(const Steinberg::TUID& id);

}  // namespace vst3_gui
