// SPDX-License-Identifier: GPL-3.0-or-later
// Reading a plug-in factory: what it says of itself, and its class list.
#pragma once

#include "scanlib/diagnostic.h"

#include "public.sdk/source/vst/hosting/module.h"

#include <string>
#include <string_view>
#include <vector>

namespace vst3_gui {

// A factory's PFactoryInfo, its texts converted to UTF-8.
struct FactoryFields
{
    std::string vendor;  // empty where the factory names none
    std::string url;
    std::string email;
    Steinberg::int32 flags = 0;  // PFactoryInfo::FactoryFlags
};

// The factory's own information, from its getFactoryInfo. Read here, not
// through the SDK's PluginFactory::info(): that is noexcept, so a factory
// that throws from getFactoryInfo would end the process unreported; here
// the exception propagates, to the loader's guard.
FactoryFields read_factory_fields(Steinberg::IPluginFactory& factory);

// The most class indices read from one factory. No real module has more than
// a few thousand classes; a factory that claims billions and refuses each
// index would otherwise keep the scan busy for minutes.
inline constexpr Steinberg::int32 kMaxClassCount = 10000;

// The classes of `category` among the first `count` indices of `factory`
// (at most kMaxClassCount of them), in index order, each read through the
// richest class-information interface that answers for it (wide, then
// extended, then basic). An index that no interface answers gives no
// record; a count below one gives none. Exceptions from the factory
// propagate.
std::vector<VST3::Hosting::ClassInfo> read_class_infos(Steinberg::IPluginFactory& factory, Steinberg::int32 count,
                                                       std::string_view category);

// The same, keeping the classes of every category.
std::vector<VST3::Hosting::ClassInfo> read_all_class_infos(Steinberg::IPluginFactory& factory,
                                                           Steinberg::int32 count);

// The factory's class count. A count above kMaxClassCount gets the line
// "vst3_gui_scan_module: '<path>' claims <n> classes; only the first 10000
// are read" in `diagnostics`. Exceptions from the factory propagate.
Steinberg::int32 class_count(Steinberg::IPluginFactory& factory, const char* path, Diagnostics& diagnostics);

}  // namespace vst3_gui
