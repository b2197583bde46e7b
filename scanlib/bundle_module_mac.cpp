// SPDX-License-Identifier: GPL-3.0-or-later
// On macOS the SDK's Module::create finds the binary through the bundle's
// own description (CFBundle), whatever the bundle's name.
#include "scanlib/bundle_module.h"

namespace vst3_gui {

VST3::Hosting::Module::Ptr create_module(const std::string& bundle_path, const std::string& /*binary_path*/,
                                         std::string& error_description)
{
    return VST3::Hosting::Module::create(bundle_path, error_description);
}

}  // namespace vst3_gui
