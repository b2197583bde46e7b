// Installed module bundles, as the SDK's hosting layer finds them.
#include "vst3_gui/vst3_gui.h"

#include "lists.h"

#include "public.sdk/source/vst/hosting/module.h"

#include <memory>

extern "C" Vst3ModulePathList* vst3_gui_get_module_paths(void)
{
    try {
        auto list = std::make_unique<Vst3ModulePathList>();
        list->paths = VST3::Hosting::Module::getModulePaths();
        return list.release();
    } catch (...) {
        return nullptr;
    }
}
