#include "class_reader.h"

#include "pluginterfaces/base/funknown.h"

namespace vst3_gui {

// The SDK's PluginFactory::classInfos reads the same interfaces, but it is
// noexcept and writes through an empty list when the first index goes
// unanswered; this loop keeps only the answers and lets throws reach the caller.
std::vector<VST3::Hosting::ClassInfo> read_class_infos(Steinberg::IPluginFactory& factory)
{
    using VST3::Hosting::ClassInfo;
    std::vector<ClassInfo> classes;
    const Steinberg::int32 count = factory.countClasses();
    if (count <= 0)
        return classes;

    const Steinberg::FUnknownPtr<Steinberg::IPluginFactory3> factory3(&factory);
    const Steinberg::FUnknownPtr<Steinberg::IPluginFactory2> factory2(&factory);
    for (Steinberg::int32 index = 0; index < count; ++index) {
        if (factory3) {
            Steinberg::PClassInfoW info;
            if (factory3->getClassInfoUnicode(index, &info) == Steinberg::kResultTrue) {
                classes.emplace_back(info);
                continue;
            }
        }
        if (factory2) {
            Steinberg::PClassInfo2 info;
            if (factory2->getClassInfo2(index, &info) == Steinberg::kResultTrue) {
                classes.emplace_back(info);
                continue;
            }
        }
        Steinberg::PClassInfo info;
        if (factory.getClassInfo(index, &info) == Steinberg::kResultTrue)
            classes.emplace_back(info);
    }
    return classes;
}

}  // namespace vst3_gui
