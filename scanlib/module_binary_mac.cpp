// SPDX-License-Identifier: GPL-3.0-or-later
// Bundle layout on macOS: <bundle>/Contents/MacOS/<stem>
#include "scanlib/module_binary.h"

#include <filesystem>

namespace vst3_gui {

// Places a module's code in the bundle's MacOS folder under the bundle's own name without its
// extension: Synth.vst3 gives Synth.vst3/Contents/MacOS/Synth. The defect check reports nothing
// here, whatever the path.
std::string module_binary_folder()
{
    return "Contents/MacOS";
}

std::string module_binary_path(const std::string& bundle_path)
{
    std::filesystem::path bundle(bundle_path);
    return (bundle / module_binary_folder() / bundle.stem()).generic_string();
}

std::string module_binary_defect(const std::string&)
{
    return {};
}

}  // namespace vst3_gui
