// Scanning one module for its audio processor classes.
#include "vst3_gui/vst3_gui.h"

#include "class_reader.h"
#include "diagnostic.h"
#include "lists.h"
#include "module_binary.h"

#include "public.sdk/source/vst/hosting/module.h"
#include "public.sdk/source/vst/utility/stringconvert.h"

#include <cstdio>
#include <exception>
#include <memory>
#include <string>

namespace vst3_gui {
namespace {

constexpr char kAudioModuleClass[] = "Audio Module Class";

// The factory's own vendor; the empty string where it names none.
std::string factory_vendor(Steinberg::IPluginFactory& factory)
{
    Steinberg::PFactoryInfo info;
    factory.getFactoryInfo(&info);
    return VST3::StringConvert::convert(info.vendor, Steinberg::PFactoryInfo::kNameSize);
}

// Locals are declared in the reverse of their release order: on return and
// on unwinding, the class list goes first, then the fallback vendor, the
// factory reference and the module (its exit function runs), and the result
// list last.
std::unique_ptr<Vst3ScanList> scan(const char* path, ModuleBinaryHold& module_code)
{
    std::unique_ptr<Vst3ScanList> list;
    std::string error_description;
    VST3::Hosting::Module::Ptr module;
    {
        const std::string sdk_path(path);
        const std::string binary_path = module_binary_path(sdk_path);
        const std::string defect = module_binary_defect(binary_path);
        if (defect.empty()) {
            module_code = ModuleBinaryHold(binary_path);
            module = VST3::Hosting::Module::create(sdk_path, error_description);
        } else {
            error_description = "dlopen failed.\n" + defect;  // worded as the SDK words a failed load
        }
    }
    if (!module) {
        write_diagnostic("vst3_gui_scan_module: skip '%s': %s\n", path, error_description.c_str());
        return nullptr;
    }

    const VST3::Hosting::PluginFactory factory = module->getFactory();
    if (!factory.get())
        return nullptr;

    list = std::make_unique<Vst3ScanList>();
    const std::string fallback_vendor = factory_vendor(*factory.get());
    const std::vector<VST3::Hosting::ClassInfo> classes = read_class_infos(*factory.get(), kAudioModuleClass);
    list->entries.reserve(classes.size());
    for (const VST3::Hosting::ClassInfo& info : classes) {
        Vst3ScanEntry entry{
            info.name(),
            info.vendor().empty() ? fallback_vendor : info.vendor(),
            info.ID().toString(false),
            path,
            info.subCategoriesString(),
        };
        list->entries.push_back(std::move(entry));
    }
    return list;
}

}  // namespace
}  // namespace vst3_gui

extern "C" Vst3ScanList* vst3_gui_scan_module(const char* path)
{
    if (!path)
        return nullptr;
    // Outlives the guard below: a module's exception object and its type live
    // in the module's code, which must stay mapped until the handler is done
    // with it, although the module itself is released while the stack unwinds.
    vst3_gui::ModuleBinaryHold module_code;
    try {
        return vst3_gui::scan(path, module_code).release();
    } catch (const std::exception& error) {
        vst3_gui::write_diagnostic("vst3_gui_scan_module: exception for '%s': %s\n", path, error.what());
    } catch (...) {
        vst3_gui::write_diagnostic("vst3_gui_scan_module: unknown exception for '%s'\n", path);
    }
    return nullptr;
}
