// SPDX-License-Identifier: GPL-3.0-or-later
// Loading one module the way vst3_gui_scan_module loads it, for every
// program that reads a module through the same loader.
#pragma once

#include "scanlib/diagnostic.h"

#include "public.sdk/source/vst/hosting/module.h"

#include <cstdint>
#include <functional>

namespace vst3_gui {

using ModuleUse = std::function<void(const VST3::Hosting::Module&)>;

// Loads the module of the bundle at `path` (its shared object checked and
// held first), hands it to `use`, and releases it again (its exit function
// runs) before returning. A module that cannot be created gets the line
// "vst3_gui_scan_module: skip '<path>': <reason>" in `diagnostics` and `use`
// is not called. An exception from loading or from `use` is caught once the module
// is released and gets the "exception for" or "unknown exception for" line;
// a forced unwind (module code ended the thread with pthread_exit) passes.
// Returns VST3_GUI_REASON_NONE when `use` ran to its end, else why it did
// not run or end (VST3_GUI_REASON_*).
int32_t with_module(const char* path, const ModuleUse& use, Diagnostics& diagnostics);

}  // namespace vst3_gui
