// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/vst3_gui_binding.h"

#include "module_process/verdict_channel.h"
#include "text/utf8.h"
#include <vst3_gui/vst3_gui.hpp>

#include <cerrno>

namespace plugin_scanner {

ModuleScan scan_module(const std::string& path)
{
    ModuleScan scan;
    if (path.find('\0') != std::string::npos) {
        scan.failure = reason_word(VST3_GUI_REASON_NOT_LOADED);
        return scan;
    }
    int32_t reason = VST3_GUI_REASON_NOT_LOADED;
    // The C call, not ScanList::scan: that is noexcept, and module code that
    // ends the thread (pthread_exit) unwinds through the call.
    const vst3_gui::ScanList list(vst3_gui_scan_module_with_reason(path.c_str(), nullptr, nullptr, &reason));
    scan.diagnostic_error = errno;  // set by the call, before anything else can change it
    if (reason != VST3_GUI_REASON_NONE)
        scan.failure = reason_word(reason);
    scan.plugins.reserve(static_cast<size_t>(list.size()));
    for (const vst3_gui::ScanEntry& entry : list) {
        scan.plugins.push_back({textlib::to_utf8_lossy(entry.name), textlib::to_utf8_lossy(entry.vendor),
                                textlib::to_utf8_lossy(entry.uid), textlib::to_utf8_lossy(entry.path),
                                textlib::to_utf8_lossy(entry.subcategories)});
    }
    return scan;
}

// The listing is printed as text, and every text the front end writes is
// UTF-8: a path that is not valid UTF-8 is shown lossily.
std::vector<std::string> get_module_paths()
{
    std::vector<std::string> paths;
    const vst3_gui::ModulePathList list = vst3_gui::ModulePathList::installed();
    paths.reserve(static_cast<size_t>(list.size()));
    for (const std::string_view path : list)
        paths.push_back(textlib::to_utf8_lossy(path));
    return paths;
}

}  // namespace plugin_scanner
