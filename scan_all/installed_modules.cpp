/*
 * Copies the library's C list of module paths into strings of our own, with the list held by a
 * smart pointer so that it is freed even when a copy throws.
 */
#include "installed_modules.h"

#include "vst3_gui.h"

#include <memory>

namespace scan_all {
namespace {

struct ModulePathListFree
{
    void operator()(Vst3ModulePathList* list) const noexcept { vst3_gui_module_paths_free(list); }
};
using ModulePathList = std::unique_ptr<Vst3ModulePathList, ModulePathListFree>;

}  // namespace

std::vector<std::string> installed_module_paths()
{
    const ModulePathList list(vst3_gui_get_module_paths());
    std::vector<std::string> paths;
    const int32_t count = vst3_gui_module_paths_count(list.get());
    // A negative count would become a huge size in the cast.
    if (count > 0)
        paths.reserve(static_cast<std::size_t>(count));
    for (int32_t i = 0; i < count; ++i)
        paths.emplace_back(vst3_gui_module_paths_get(list.get(), i));
    return paths;
}

}  // namespace scan_all
