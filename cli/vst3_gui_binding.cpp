#include "vst3_gui_binding.h"

#include "utf8.h"
#include "vst3_gui.h"

#include <cstring>
#include <memory>

namespace plugin_scanner {
namespace {

struct ScanListFree
{
    void operator()(Vst3ScanList* list) const noexcept { vst3_gui_scan_free(list); }
};
struct ModulePathListFree
{
    void operator()(Vst3ModulePathList* list) const noexcept { vst3_gui_module_paths_free(list); }
};
using ScanList = std::unique_ptr<Vst3ScanList, ScanListFree>;
using ModulePathList = std::unique_ptr<Vst3ModulePathList, ModulePathListFree>;

// A library text as an owned UTF-8 copy; null gives the empty text.
std::string copy_text(const char* text)
{
    return text ? textlib::to_utf8_lossy(std::string_view(text, std::strlen(text))) : std::string();
}

}  // namespace

std::vector<ScannedPlugin> scan_module(const std::string& path)
{
    std::vector<ScannedPlugin> plugins;
    if (path.find('\0') != std::string::npos)
        return plugins;
    const ScanList list(vst3_gui_scan_module(path.c_str()));
    if (!list)
        return plugins;
    const int32_t count = vst3_gui_scan_count(list.get());
    if (count > 0)
        plugins.reserve(static_cast<size_t>(count));
    for (int32_t index = 0; index < count; ++index) {
        ScannedPlugin plugin;
        plugin.name = copy_text(vst3_gui_scan_get_name(list.get(), index));
        plugin.vendor = copy_text(vst3_gui_scan_get_vendor(list.get(), index));
        plugin.uid = copy_text(vst3_gui_scan_get_uid(list.get(), index));
        plugin.path = copy_text(vst3_gui_scan_get_path(list.get(), index));
        plugin.subcategories = copy_text(vst3_gui_scan_get_subcategories(list.get(), index));
        plugins.push_back(std::move(plugin));
    }
    return plugins;
}

std::vector<std::string> get_module_paths()
{
    std::vector<std::string> paths;
    const ModulePathList list(vst3_gui_get_module_paths());
    if (!list)
        return paths;
    const int32_t count = vst3_gui_module_paths_count(list.get());
    if (count > 0)
        paths.reserve(static_cast<size_t>(count));
    for (int32_t index = 0; index < count; ++index)
        paths.push_back(copy_text(vst3_gui_module_paths_get(list.get(), index)));
    return paths;
}

}  // namespace plugin_scanner
