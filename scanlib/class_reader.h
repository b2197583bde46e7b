// Reading a plug-in factory's class list.
#pragma once

#include "public.sdk/source/vst/hosting/module.h"

#include <string_view>
#include <vector>

namespace vst3_gui {

// The classes of `category` that `factory` describes, in its index order,
// each read through the richest class-information interface that answers
// for it (wide, then extended, then basic). An index that no interface
// answers gives no record; a count below one gives none. Exceptions from the
// factory propagate.
std::vector<VST3::Hosting::ClassInfo> read_class_infos(Steinberg::IPluginFactory& factory,
                                                       std::string_view category);

}  // namespace vst3_gui
