// SPDX-License-Identifier: GPL-3.0-or-later
// Scanning one module for its audio processor classes.
#include <vst3_gui/vst3_gui.h>

#include "scanlib/bundle_module.h"
#include "scanlib/class_reader.h"
#include "scanlib/diagnostic.h"
#include "scanlib/lists.h"
#include "scanlib/module_binary.h"
#include "scanlib/uid_text.h"
#include "io/thread_exit.h"

#include "public.sdk/source/vst/hosting/module.h"
#include "public.sdk/source/vst/utility/stringconvert.h"

#include <cerrno>
#include <exception>
#include <memory>
#include <string>

namespace vst3_gui {
namespace {

constexpr char kAudioModuleClass[] = "Audio Module Class";

// The factory's own vendor; the empty string where it names none. Read here,
// not through the SDK's PluginFactory::info(): that is noexcept, so a
// factory that throws from getFactoryInfo would end the process unreported.
std::string factory_vendor(Steinberg::IPluginFactory& factory)
{
    Steinberg::PFactoryInfo info;
    factory.getFactoryInfo(&info);
    return VST3::StringConvert::convert(info.vendor, Steinberg::PFactoryInfo::kNameSize);
}

// The module of the bundle at `path`, or null with the reason said in
// `diagnostics`. The shared object is checked first and held in
// `module_code` before the SDK loads it.
VST3::Hosting::Module::Ptr open_module(const char* path, ModuleBinaryHold& module_code, Diagnostics& diagnostics)
{
    const std::string bundle_path(path);
    const std::string binary_path = module_binary_path(bundle_path);
    const std::string defect = module_binary_defect(binary_path);
    std::string error_description;
    VST3::Hosting::Module::Ptr module;
    if (defect.empty()) {
        module_code = ModuleBinaryHold(binary_path);
        module = create_module(bundle_path, binary_path, error_description);
    } else {
        error_description = "dlopen failed.\n" + defect;  // worded as the SDK words a failed load
    }
    if (!module)
        diagnostics.say(VST3_GUI_DIAGNOSTIC_NOT_LOADED, "vst3_gui_scan_module: skip '%s': %s\n", path,
                        error_description.c_str());
    return module;
}

// The audio processor classes of an open module, each with `path`; null for
// a module without factory. The class list and the factory reference are
// released before the list is returned.
std::unique_ptr<Vst3ScanList> read_audio_classes(const VST3::Hosting::Module& module, const char* path,
                                                 Diagnostics& diagnostics)
{
    const VST3::Hosting::PluginFactory factory = module.getFactory();
    if (!factory.get())
        return nullptr;

    auto list = std::make_unique<Vst3ScanList>();
    const std::string fallback_vendor = factory_vendor(*factory.get());
    // Our reader, not the SDK's PluginFactory::classInfos: that is noexcept
    // and mishandles an unanswered index (see class_reader.cpp).
    const Steinberg::int32 count = factory.get()->countClasses();
    if (count > kMaxClassCount)
        diagnostics.say(VST3_GUI_DIAGNOSTIC_CLASSES_CUT,
                        "vst3_gui_scan_module: '%s' claims %d classes; only the first %d are read\n", path,
                        static_cast<int>(count), static_cast<int>(kMaxClassCount));
    const std::vector<VST3::Hosting::ClassInfo> classes = read_class_infos(*factory.get(), count, kAudioModuleClass);
    list->entries.reserve(classes.size());
    for (const VST3::Hosting::ClassInfo& info : classes) {
        Vst3ScanEntry entry{
            info.name(),
            info.vendor().empty() ? fallback_vendor : info.vendor(),
            uid_text(info.ID().data()),  // the SDK's toString makes one snprintf call per byte
            path,
            info.subCategoriesString(),
        };
        list->entries.push_back(std::move(entry));
    }
    return list;
}

// The module is released (its exit function runs) when this returns or
// unwinds, after everything read from it.
std::unique_ptr<Vst3ScanList> scan(const char* path, ModuleBinaryHold& module_code, Diagnostics& diagnostics)
{
    const VST3::Hosting::Module::Ptr module = open_module(path, module_code, diagnostics);
    return module ? read_audio_classes(*module, path, diagnostics) : nullptr;
}

// The scan behind its guard.
Vst3ScanList* guarded_scan(const char* path, Diagnostics& diagnostics)
{
    // Outlives the guard below: a module's exception object and its type live
    // in the module's code, which must stay mapped until the handler is done
    // with it, although the module itself is released while the stack unwinds.
    ModuleBinaryHold module_code;
    try {
        return scan(path, module_code, diagnostics).release();
    } catch (const std::exception& error) {
        diagnostics.say(VST3_GUI_DIAGNOSTIC_EXCEPTION, "vst3_gui_scan_module: exception for '%s': %s\n", path,
                        error.what());
    } catch (...) {
        if (io::is_thread_exit())
            throw;  // the module ended the calling thread (pthread_exit): it ends
        diagnostics.say(VST3_GUI_DIAGNOSTIC_UNKNOWN_EXCEPTION, "vst3_gui_scan_module: unknown exception for '%s'\n",
                        path);
    }
    return nullptr;
}

// A scan whose lines go to `diagnostic` (standard error when null); errno
// takes the error of the first line lost.
Vst3ScanList* scan_saying(const char* path, Vst3ScanDiagnosticFunction diagnostic, void* context)
{
    Diagnostics diagnostics(diagnostic, context);
    Vst3ScanList* list = path ? guarded_scan(path, diagnostics) : nullptr;
    errno = diagnostics.error();  // set last: the module's code is gone by now
    return list;
}

}  // namespace
}  // namespace vst3_gui

extern "C" Vst3ScanList* vst3_gui_scan_module_with_diagnostics(const char* path,
                                                                Vst3ScanDiagnosticFunction diagnostic, void* context)
{
    return vst3_gui::scan_saying(path, diagnostic, context);
}

extern "C" Vst3ScanList* vst3_gui_scan_module(const char* path)
{
    return vst3_gui::scan_saying(path, nullptr, nullptr);
}
