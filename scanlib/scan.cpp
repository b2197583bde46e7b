// SPDX-License-Identifier: GPL-3.0-or-later
// Scanning one module for its audio processor classes.
#include <vst3_gui/vst3_gui.h>

#include "scanlib/class_reader.h"
#include "scanlib/diagnostic.h"
#include "scanlib/lists.h"
#include "scanlib/module_open.h"
#include "scanlib/uid_text.h"

#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "public.sdk/source/vst/hosting/module.h"

#include <cerrno>
#include <memory>
#include <string>

namespace vst3_gui {
namespace {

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
    const std::string fallback_vendor = read_factory_fields(*factory.get()).vendor;
    // Our reader, not the SDK's PluginFactory::classInfos: that is noexcept
    // and mishandles an unanswered index (see class_reader.cpp).
    const Steinberg::int32 count = class_count(*factory.get(), path, diagnostics);
    const std::vector<VST3::Hosting::ClassInfo> classes = read_class_infos(*factory.get(), count, kVstAudioEffectClass);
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

// The scan behind the loader's guard, and in `reason` why it gave null.
Vst3ScanList* guarded_scan(const char* path, Diagnostics& diagnostics, int32_t& reason)
{
    std::unique_ptr<Vst3ScanList> list;
    reason = with_module(
        path, [&](const VST3::Hosting::Module& module) { list = read_audio_classes(module, path, diagnostics); },
        diagnostics);
    if (reason == VST3_GUI_REASON_NONE && !list)
        reason = VST3_GUI_REASON_NO_FACTORY;
    return list.release();
}

// A scan whose lines go to `diagnostic` (standard error when null); errno
// takes the error of the first line lost, `*reason` (unless null) why the
// scan gave null.
Vst3ScanList* scan_saying(const char* path, Vst3ScanDiagnosticFunction diagnostic, void* context,
                          int32_t* reason)
{
    Diagnostics diagnostics(diagnostic, context);
    int32_t why = VST3_GUI_REASON_NOT_LOADED;
    Vst3ScanList* list = path ? guarded_scan(path, diagnostics, why) : nullptr;
    if (reason)
        *reason = why;
    errno = diagnostics.error();  // set last: the module's code is gone by now
    return list;
}

}  // namespace
}  // namespace vst3_gui

extern "C" Vst3ScanList* vst3_gui_scan_module_with_reason(const char* path, Vst3ScanDiagnosticFunction diagnostic,
                                                           void* context, int32_t* reason)
{
    return vst3_gui::scan_saying(path, diagnostic, context, reason);
}

extern "C" Vst3ScanList* vst3_gui_scan_module_with_diagnostics(const char* path,
                                                                Vst3ScanDiagnosticFunction diagnostic, void* context)
{
    return vst3_gui::scan_saying(path, diagnostic, context, nullptr);
}

extern "C" Vst3ScanList* vst3_gui_scan_module(const char* path)
{
    return vst3_gui::scan_saying(path, nullptr, nullptr, nullptr);
}
