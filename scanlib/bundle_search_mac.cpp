// SPDX-License-Identifier: GPL-3.0-or-later
// On macOS the SDK's search: the platform's own locations, bundles found
// through the system's bundle handling.
#include "scanlib/bundle_search.h"

#include "public.sdk/source/vst/hosting/module.h"

namespace vst3_gui {

std::vector<std::string> installed_bundles()
{
    return VST3::Hosting::Module::getModulePaths();
}

}  // namespace vst3_gui
