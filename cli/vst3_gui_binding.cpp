#include "vst3_gui_binding.h"

#include "utf8.h"
#include "vst3_gui/vst3_gui.hpp"

namespace plugin_scanner {

std::vector<ScannedPlugin> scan_module(const std::string& path)
{
    std::vector<ScannedPlugin> plugins;
    if (path.find('\0') != std::string::npos)
        return plugins;
    const vst3_gui::ScanList list = vst3_gui::ScanList::scan(path.c_str());
    plugins.reserve(static_cast<size_t>(list.size()));
    for (const vst3_gui::ScanEntry& entry : list) {
        plugins.push_back({textlib::to_utf8_lossy(entry.name), textlib::to_utf8_lossy(entry.vendor),
                           textlib::to_utf8_lossy(entry.uid), textlib::to_utf8_lossy(entry.path),
                           textlib::to_utf8_lossy(entry.subcategories)});
    }
    return plugins;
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
