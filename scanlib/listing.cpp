// SPDX-License-Identifier: GPL-3.0-or-later
// Installed module bundles.
#include <vst3_gui/vst3_gui.h>

#include "scanlib/bundle_search.h"
#include "scanlib/lists.h"
#include "io/thread_exit.h"

#include <memory>

extern "C" Vst3ModulePathList* vst3_gui_get_module_paths(void)
{
    try {
        auto list = std::make_unique<Vst3ModulePathList>();
        list->paths = vst3_gui::installed_bundles();
        return list.release();
    } catch (...) {
        if (io::is_thread_exit())
            throw;  // a thread's end is never stopped here
        return nullptr;
    }
}
