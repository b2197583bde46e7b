// SPDX-License-Identifier: GPL-3.0-or-later
#include "scanlib/class_reader.h"

#include "pluginterfaces/base/funknown.h"
#include "public.sdk/source/vst/utility/stringconvert.h"

#include <algorithm>
#include <string>
#include <utility>

namespace vst3_gui {
namespace {

using VST3::Hosting::ClassInfo;
using VST3::StringConvert::convert;

template <typename Record>
std::string category_of(const Record& record)
{
    return convert(record.category, Steinberg::PClassInfo::kCategorySize);
}

// What ClassInfo's own parsing keeps of a sub-category field: the pieces
// between bars, where a final bar ends the last piece rather than starting
// an empty one. Done without the string stream that parsing builds per class.
ClassInfo::SubCategories split_sub_categories(const std::string& field)
{
    ClassInfo::SubCategories pieces;
    for (size_t start = 0; start < field.size();) {
        const size_t bar = std::min(field.find('|', start), field.size());
        pieces.emplace_back(field, start, bar - start);
        start = bar + 1;
    }
    return pieces;
}

// A ClassInfo filled as its constructor for the extended and wide records
// fills it, these two records having the same fields in different encodings.
template <typename Record>
ClassInfo class_info_of(const Record& record, std::string category)
{
    ClassInfo info;
    ClassInfo::Data& data = info.get();
    data.classID = record.cid;
    data.cardinality = record.cardinality;
    data.category = std::move(category);
    data.name = convert(record.name, Steinberg::PClassInfo::kNameSize);
    data.vendor = convert(record.vendor, Steinberg::PClassInfo2::kVendorSize);
    data.version = convert(record.version, Steinberg::PClassInfo2::kVersionSize);
    data.sdkVersion = convert(record.sdkVersion, Steinberg::PClassInfo2::kVersionSize);
    data.subCategories =
        split_sub_categories(convert(record.subCategories, Steinberg::PClassInfo2::kSubCategoriesSize));
    data.classFlags = record.classFlags;
    return info;
}

ClassInfo class_info_of(const Steinberg::PClassInfo& record, std::string /*category*/)
{
    return ClassInfo(record);
}

// Room for the usual number of classes, without trusting a count that may be
// absurd.
constexpr Steinberg::int32 kReservedClasses = 64;

// The SDK's PluginFactory::classInfos reads the same interfaces, but it is
// noexcept and writes through an empty list when the first index goes
// unanswered; this loop keeps only the answers and lets throws reach the
// caller. Classes that `wanted` refuses by their category are never converted.
template <typename Wanted>
std::vector<ClassInfo> read_classes(Steinberg::IPluginFactory& factory, Steinberg::int32 count, const Wanted& wanted)
{
    std::vector<ClassInfo> classes;
    count = std::min(count, kMaxClassCount);
    if (count <= 0)
        return classes;

    classes.reserve(static_cast<size_t>(std::min(count, kReservedClasses)));
    const auto keep = [&](const auto& record) {
        std::string record_category = category_of(record);
        if (wanted(record_category))
            classes.push_back(class_info_of(record, std::move(record_category)));
    };
    const Steinberg::FUnknownPtr<Steinberg::IPluginFactory3> factory3(&factory);
    const Steinberg::FUnknownPtr<Steinberg::IPluginFactory2> factory2(&factory);
    for (Steinberg::int32 index = 0; index < count; ++index) {
        if (factory3) {
            Steinberg::PClassInfoW record;
            if (factory3->getClassInfoUnicode(index, &record) == Steinberg::kResultTrue) {
                keep(record);
                continue;
            }
        }
        if (factory2) {
            Steinberg::PClassInfo2 record;
            if (factory2->getClassInfo2(index, &record) == Steinberg::kResultTrue) {
                keep(record);
                continue;
            }
        }
        Steinberg::PClassInfo record;
        if (factory.getClassInfo(index, &record) == Steinberg::kResultTrue)
            keep(record);
    }
    return classes;
}

}  // namespace

FactoryFields read_factory_fields(Steinberg::IPluginFactory& factory)
{
    Steinberg::PFactoryInfo info;
    factory.getFactoryInfo(&info);
    FactoryFields fields;
    fields.vendor = convert(info.vendor, Steinberg::PFactoryInfo::kNameSize);
    fields.url = convert(info.url, Steinberg::PFactoryInfo::kURLSize);
    fields.email = convert(info.email, Steinberg::PFactoryInfo::kEmailSize);
    fields.flags = info.flags;
    return fields;
}

std::vector<ClassInfo> read_class_infos(Steinberg::IPluginFactory& factory, Steinberg::int32 count,
                                        std::string_view category)
{
    return read_classes(factory, count, [category](const std::string& found) { return found == category; });
}

std::vector<ClassInfo> read_all_class_infos(Steinberg::IPluginFactory& factory, Steinberg::int32 count)
{
    return read_classes(factory, count, [](const std::string&) { return true; });
}

Steinberg::int32 class_count(Steinberg::IPluginFactory& factory, const char* path, Diagnostics& diagnostics)
{
    const Steinberg::int32 count = factory.countClasses();
    if (count > kMaxClassCount)
        diagnostics.say(VST3_GUI_DIAGNOSTIC_CLASSES_CUT,
                        "vst3_gui_scan_module: '%s' claims %d classes; only the first %d are read\n", path,
                        static_cast<int>(count), static_cast<int>(kMaxClassCount));
    return count;
}

}  // namespace vst3_gui
