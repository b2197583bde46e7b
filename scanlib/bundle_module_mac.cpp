// SPDX-License-Identifier: GPL-3.0-or-later
// On macOS the SDK's Module::create finds the binary through the bundle's
// own description (CFBundle), whatever the bundle's name.
// Which of its steps failed it tells in words only: every failure is
// VST3_GUI_REASON_NOT_LOADED here.
#include "scanlib/bundle_module.h"

#include <vst3_gui/vst3_gui.h>

namespace vst3_gui {

VST3::Hosting::Module::Ptr create_module(const std::string& bundle_path, const std::string& /*binary_path*/,
                                         std::string& error_description, int32_t& reason)
{
    VST3::Hosting::Module::Ptr module = VST3::Hosting::Module::create(bundle_path, error_description);
    if (!module)
        reason = VST3_GUI_REASON_NOT_LOADED;
    return module;
}

}  // namespace vst3_gui
