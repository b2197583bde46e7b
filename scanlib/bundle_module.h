// SPDX-License-Identifier: GPL-3.0-or-later
// Creating a module from its bundle.
#pragma once

#include "public.sdk/source/vst/hosting/module.h"

#include <cstdint>
#include <string>

namespace vst3_gui {

// Loads the module of the bundle `bundle_path`, whose shared object is
// `binary_path` (module_binary_path), calls its entry function and obtains
// its factory. Null when that fails, with the reason in `error_description`,
// worded as the SDK's Module::create words it, and in `reason` as one of
// VST3_GUI_REASON_*, decided at the step that failed. Releasing the last
// reference calls the module's exit function and unloads it.
VST3::Hosting::Module::Ptr create_module(const std::string& bundle_path, const std::string& binary_path,
                                         std::string& error_description, int32_t& reason);

}  // namespace vst3_gui
