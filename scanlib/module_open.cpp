// SPDX-License-Identifier: GPL-3.0-or-later
#include "scanlib/module_open.h"

#include "scanlib/bundle_module.h"
#include "scanlib/module_binary.h"
#include "io/thread_exit.h"

#include <exception>
#include <string>

namespace vst3_gui {
namespace {

// The module of the bundle at `path`, or null with the reason said in
// `diagnostics` and given in `reason`. The shared object is checked first
// and held in `module_code` before the SDK loads it.
VST3::Hosting::Module::Ptr open_module(const char* path, ModuleBinaryHold& module_code, Diagnostics& diagnostics,
                                       int32_t& reason)
{
    const std::string bundle_path(path);
    const std::string binary_path = module_binary_path(bundle_path);
    const std::string defect = module_binary_defect(binary_path);
    std::string error_description;
    VST3::Hosting::Module::Ptr module;
    if (defect.empty()) {
        module_code = ModuleBinaryHold(binary_path);
        module = create_module(bundle_path, binary_path, error_description, reason);
    } else {
        error_description = "dlopen failed.\n" + defect;  // worded as the SDK words a failed load
        reason = VST3_GUI_REASON_LOAD_FAILED;
    }
    if (!module)
        diagnostics.say(VST3_GUI_DIAGNOSTIC_NOT_LOADED, "vst3_gui_scan_module: skip '%s': %s\n", path,
                        error_description.c_str());
    return module;
}

// The module is released (its exit function runs) when this returns or
// unwinds, after `use` is done with it.
int32_t open_and_use(const char* path, const ModuleUse& use, ModuleBinaryHold& module_code,
                     Diagnostics& diagnostics)
{
    int32_t reason = VST3_GUI_REASON_NOT_LOADED;
    const VST3::Hosting::Module::Ptr module = open_module(path, module_code, diagnostics, reason);
    if (!module)
        return reason;
    use(*module);
    return VST3_GUI_REASON_NONE;
}

}  // namespace

int32_t with_module(const char* path, const ModuleUse& use, Diagnostics& diagnostics)
{
    // Outlives the guard below: a module's exception object and its type live
    // in the module's code, which must stay mapped until the handler is done
    // with it, although the module itself is released while the stack unwinds.
    ModuleBinaryHold module_code;
    try {
        return open_and_use(path, use, module_code, diagnostics);
    } catch (const std::exception& error) {
        diagnostics.say(VST3_GUI_DIAGNOSTIC_EXCEPTION, "vst3_gui_scan_module: exception for '%s': %s\n", path,
                        error.what());
    } catch (...) {
        if (io::is_thread_exit())
            throw;  // the module ended the calling thread (pthread_exit): it ends
        diagnostics.say(VST3_GUI_DIAGNOSTIC_UNKNOWN_EXCEPTION, "vst3_gui_scan_module: unknown exception for '%s'\n",
                        path);
    }
    return VST3_GUI_REASON_EXCEPTION;
}

}  // namespace vst3_gui
