// SPDX-License-Identifier: GPL-3.0-or-later
#include "probe/module_reader.h"

#include "probe/audio_reader.h"
#include "probe/compatibility.h"

#include "scanlib/class_reader.h"
#include "scanlib/module_open.h"
#include "scanlib/uid_text.h"
#include "text/utf8.h"

#include "pluginterfaces/base/iplugincompatibility.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "public.sdk/source/vst/hosting/module.h"

#include <algorithm>
#include <utility>

namespace probe {
namespace {

using namespace Steinberg;
using description::ClassDescription;
using description::FactoryDescription;
using description::ModuleDescription;
using description::Snapshot;
using textlib::to_utf8_lossy;
using VST3::Hosting::ClassInfo;
using VST3::Hosting::Module;

// The factory's information as the library's reader gives it.
FactoryDescription read_factory(IPluginFactory& factory)
{
    vst3_gui::FactoryFields fields = vst3_gui::read_factory_fields(factory);
    FactoryDescription described;
    described.vendor = to_utf8_lossy(fields.vendor);
    described.url = to_utf8_lossy(fields.url);
    described.email = to_utf8_lossy(fields.email);
    // The factory's flags are one bit mask; each bit asked for here becomes a bool of its own, and
    // other bits are dropped.
    described.flags.unicode = (fields.flags & PFactoryInfo::kUnicode) != 0;
    described.flags.classes_discardable = (fields.flags & PFactoryInfo::kClassesDiscardable) != 0;
    described.flags.component_non_discardable = (fields.flags & PFactoryInfo::kComponentNonDiscardable) != 0;
    return described;
}

// The class's snapshots among the module's, each path relative to the
// bundle where it lies inside it, as the SDK's moduleinfo writes it.
std::vector<Snapshot> snapshots_of(const ClassInfo& info, const Module::SnapshotList& snapshots,
                                   const std::string& module_path)
{
    std::vector<Snapshot> found;
    // The first entry with the class's uid is the one used. A class with no entry gets an empty
    // list, which is no error.
    const auto own = std::find_if(snapshots.begin(), snapshots.end(),
                                  [&](const Module::Snapshot& snapshot) { return snapshot.uid == info.ID(); });
    if (own == snapshots.end())
        return found;
    for (const Module::Snapshot::ImageDesc& image : own->images) {
        std::string_view path(image.path);
        // A path counts as inside the bundle when it starts with the module's path; others are
        // kept whole. The extra 1 takes the separator too: with "/p/A.vst3" (9 characters),
        // "/p/A.vst3/Contents/x.png" loses 10 and leaves "Contents/x.png". The min covers an image
        // path equal to the module's, where removing one more character than there is would be
        // undefined.
        if (path.find(module_path) == 0)
            path.remove_prefix(std::min(path.size(), module_path.size() + 1));
        found.push_back({image.scaleFactor, to_utf8_lossy(path)});
    }
    return found;
}

// Works from the factory's class record alone, so it needs no instance and serves skipped and
// non-audio classes as well.
ClassDescription describe_class(const ClassInfo& info, const std::string& factory_vendor)
{
    ClassDescription described;
    described.uid = vst3_gui::uid_text(info.ID().data());
    described.category = to_utf8_lossy(info.category());
    described.name = to_utf8_lossy(info.name());
    // The fallback comes from read_factory already converted, so it is not converted a second
    // time.
    described.vendor = info.vendor().empty() ? factory_vendor : to_utf8_lossy(info.vendor());
    described.version = to_utf8_lossy(info.version());
    described.sdk_version = to_utf8_lossy(info.sdkVersion());
    for (const std::string& subcategory : info.subCategories())
        described.subcategories.push_back(to_utf8_lossy(subcategory));
    described.class_flags = info.classFlags();
    described.cardinality = info.cardinality();
    return described;
}

// Where a class is left uninstantiated (--skip), its audio_error says so.
constexpr char kSkipped[] = "skipped";

// Runs inside describe_module's with_module callback, while the module is loaded. It catches
// nothing, so an exception from the factory leaves through the callback and the partly filled
// description is lost.
ModuleDescription read_module(const Module& module, const char* path, vst3_gui::Diagnostics& diagnostics,
                              int& diagnostic_error, const plugin_scanner::VerdictChannel& channel,
                              const ProbeChoices& choices)
{
    ModuleDescription description;
    description.path = to_utf8_lossy(path);
    // Held by value to the end of the function, because plugin_factory below is a plain reference
    // into it.
    const VST3::Hosting::PluginFactory factory = module.getFactory();
    if (!factory.get())
        return description;
    tell_loaded(channel);
    IPluginFactory& plugin_factory = *factory.get();
    description.factory = read_factory(plugin_factory);

    const int32 count = vst3_gui::class_count(plugin_factory, path, diagnostics);
    const std::vector<ClassInfo> classes = vst3_gui::read_all_class_infos(plugin_factory, count);
    // Fetched once for the whole module; snapshots_of then picks out each class's own by uid.
    const Module::SnapshotList snapshots = Module::getSnapshots(module.getPath());
    description.classes.reserve(classes.size());
    for (const ClassInfo& info : classes) {
        ClassDescription described = describe_class(info, description.factory->vendor);
        described.snapshots = snapshots_of(info, snapshots, module.getPath());
        // The raw category is compared, not the converted copy in the description. Classes of
        // another category keep their class fields and get no instance.
        const bool audio = info.category() == kVstAudioEffectClass;
        const std::vector<std::string>& skipped = choices.skipped;
        // A plain comparison is enough because the command line's uids were put in uppercase when
        // parsed. A listed uid of a class that is not audio has no effect.
        if (audio && std::find(skipped.begin(), skipped.end(), described.uid) != skipped.end()) {
            described.audio_error = kSkipped;
        } else if (audio) {
            // Must outlive every PluginInstance made with it, since those keep only a reference.
            const ClassStages stages(channel, described.uid);
            describe_audio_class(plugin_factory, info.ID().data(),
                                 {path, info.name(), diagnostic_error, stages, choices.parameter_list}, described);
        }
        description.classes.push_back(std::move(described));
    }
    // Searches the factory's records rather than the descriptions, as the raw class ID is needed
    // to read the class.
    const auto compatibility = std::find_if(classes.begin(), classes.end(), [](const ClassInfo& info) {
        return info.category() == kPluginCompatibilityClass;
    });
    if (compatibility != classes.end())
        read_compatibility(plugin_factory, compatibility->ID().data(), description);
    return description;
}

}  // namespace

ModuleProbe describe_module(const std::string& path, const plugin_scanner::VerdictChannel& channel,
                            const ProbeChoices& choices, const BeforeRelease& before_release)
{
    ModuleProbe probe;
    probe.description.path = to_utf8_lossy(path);
    vst3_gui::Diagnostics diagnostics(nullptr, nullptr);  // the loader's lines go to stderr
    int own_error = 0;
    ModuleProbe read;
    // Captures by reference, so each call sees the errors up to that moment. The diagnostics' own
    // error wins: 28 there and 32 in own_error gives 28, while 0 and 32 gives 32.
    const auto diagnostic_error = [&] { return diagnostics.error() != 0 ? diagnostics.error() : own_error; };
    probe.reason = vst3_gui::with_module(
        path.c_str(),
        [&](const Module& module) {
            // The order matters: before_release gets a finished description and its error, and
            // must be called within this callback, as the module is released after it.
            read.description = read_module(module, path.c_str(), diagnostics, own_error, channel, choices);
            read.diagnostic_error = diagnostic_error();
            before_release(read);
        },
        diagnostics);
    // On failure the path set at the start stays as the whole description.
    if (probe.reason == VST3_GUI_REASON_NONE)
        probe.description = std::move(read.description);
    // Asked again because the release can add a failed line after the value handed to
    // before_release.
    probe.diagnostic_error = diagnostic_error();
    return probe;
}

}  // namespace probe
