// SPDX-License-Identifier: GPL-3.0-or-later
#include "scan_all/moduleinfo/module_info_check.h"

#include "description/description_json.h"
#include "text/json_string.h"

#include "pluginterfaces/vst/ivstaudioprocessor.h"

#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

namespace scan_all {
namespace {

using plugin_scanner::ScannedPlugin;
using Classes = std::vector<ScannedPlugin>;

// At most this many differences are named; the count of the rest follows.
constexpr std::size_t kNamedDifferences = 3;

// The classes of a scanner's report, or nothing when it is not one.
std::optional<Classes> report_classes(const std::string& report)
{
    // With exceptions turned off, text that is not JSON parses to a discarded value, which is not
    // an array and so ends at the next test.
    const nlohmann::json parsed = nlohmann::json::parse(report, nullptr, false);
    if (!parsed.is_array())
        return std::nullopt;
    Classes classes;
    for (const nlohmann::json& entry : parsed) {
        if (!entry.is_object())
            return std::nullopt;
        ScannedPlugin plugin;
        // The pointers lead into `plugin`, so the loop fills it in place and must finish before
        // the move below.
        for (auto [key, field] : {std::pair{"name", &plugin.name}, {"vendor", &plugin.vendor}, {"uid", &plugin.uid},
                                  {"path", &plugin.path}, {"subcategories", &plugin.subcategories}}) {
            const auto member = entry.find(key);
            // One entry without all five string fields rejects the whole report; a list cut short
            // would show its classes as missing from the module.
            if (member == entry.end() || !member->is_string())
                return std::nullopt;
            *field = member->get<std::string>();
        }
        classes.push_back(std::move(plugin));
    }
    return classes;
}

std::string described(const ScannedPlugin& plugin)
{
    return plugin.uid + " " + textlib::json_quoted(plugin.name);
}

// Maps each identifier to its index. emplace keeps the first of a repeated one: for A, B, A the
// result is A at 0 and B at 1, so the second A is looked up as the first.
std::map<std::string, std::size_t> positions(const Classes& classes)
{
    std::map<std::string, std::size_t> by_uid;
    for (std::size_t i = 0; i < classes.size(); ++i)
        by_uid.emplace(classes[i].uid, i);
    return by_uid;
}

// Collects differences in the order they are added. That order decides which ones are spelled out,
// so the more telling comparisons have to run first.
class Differences
{
public:
    void add(std::string text)
    {
        if (named_.size() < kNamedDifferences)
            named_.push_back(std::move(text));
        else
            ++more_;
    }
    // Looking at `named_` alone is enough, as `more_` grows only once `named_` is full.
    bool empty() const noexcept { return named_.empty(); }
    std::string text() const
    {
        // Five differences a to e give "a; b; c; and 2 more".
        std::string joined;
        for (const std::string& one : named_)
            joined += (joined.empty() ? "" : "; ") + one;
        if (more_ > 0)
            joined += "; and " + std::to_string(more_) + " more";
        return joined;
    }

private:
    std::vector<std::string> named_;
    std::size_t more_ = 0;
};

// Compares two classes already paired by identifier, so neither the identifier nor the path is
// looked at. `number` is the 1-based place among the file's audio classes.
void compare_fields(const ScannedPlugin& in_file, const ScannedPlugin& scanned, std::size_t number,
                    Differences& differences)
{
    const std::string where = "class " + std::to_string(number) + " (" + in_file.uid + ")";
    for (auto [field, file_value, scan_value] :
         {std::tuple{"name", &in_file.name, &scanned.name}, {"vendor", &in_file.vendor, &scanned.vendor},
          {"subcategories", &in_file.subcategories, &scanned.subcategories}}) {
        if (*file_value != *scan_value)
            differences.add(where + " " + field + ": file " + textlib::json_quoted(*file_value) + ", module " + textlib::json_quoted(*scan_value));
    }
}

// Goes from identifiers to fields to order. Each pass leaves out what an earlier one has told, so
// that one change does not use up several of the few named places.
void compare(const Classes& file, const Classes& scan, Differences& differences)
{
    const std::map<std::string, std::size_t> file_at = positions(file), scan_at = positions(scan);
    std::vector<bool> file_told(file.size()), scan_told(scan.size());
    // A class whose identifier alone changed, at the same place on both sides.
    for (std::size_t i = 0; i < std::min(file.size(), scan.size()); ++i) {
        // Both identifiers must be unknown to the other side. File A, B against module A, C gives
        // one uid difference at class 2 instead of a missing B and an added C; file A, B against
        // module B, A gives none here and is left to the order check.
        if (file[i].uid != scan[i].uid && !scan_at.count(file[i].uid) && !file_at.count(scan[i].uid)) {
            differences.add("class " + std::to_string(i + 1) + " " + textlib::json_quoted(file[i].name) + " uid: file "
                            + file[i].uid + ", module " + scan[i].uid);
            file_told[i] = scan_told[i] = true;
        }
    }
    for (std::size_t i = 0; i < file.size(); ++i) {
        const auto found = scan_at.find(file[i].uid);
        if (found != scan_at.end())
            compare_fields(file[i], scan[found->second], i + 1, differences);
        else if (!file_told[i])
            differences.add("class " + std::to_string(i + 1) + " " + described(file[i])
                            + " is in the file, not in the module");
    }
    for (std::size_t i = 0; i < scan.size(); ++i) {
        if (!file_at.count(scan[i].uid) && !scan_told[i])
            differences.add("class " + std::to_string(i + 1) + " " + described(scan[i])
                            + " of the module is not in the file");
    }
    // The classes that both have, in the order of each.
    std::vector<std::size_t> file_order;
    // Indexes into `file`, kept so that the message can give the class's place in the whole list
    // and not just among the shared ones.
    for (std::size_t i = 0; i < file.size(); ++i) {
        if (scan_at.count(file[i].uid))
            file_order.push_back(i);
    }
    std::size_t k = 0;
    for (std::size_t j = 0; j < scan.size() && k < file_order.size(); ++j) {
        if (!file_at.count(scan[j].uid))
            continue;
        // File A, X, B against module B, A makes `file_order` 0, 2. The first shared class of the
        // module is B where A is expected, so A is told as class 1. `k` has moved on by then,
        // hence the `k - 1` below.
        const ScannedPlugin& expected = file[file_order[k++]];
        if (expected.uid != scan[j].uid) {
            differences.add("order: the file lists " + described(expected) + " as class "
                            + std::to_string(file_order[k - 1] + 1) + ", the module " + described(scan[j]));
            // One moved class puts those after it out of step too, so only the first mismatch is
            // told.
            break;
        }
    }
}

using description::ClassDescription;
using description::Json;
using description::ModuleDescription;

// The module's value as the probe's line has it, read back: a whole number
// of a double shows without a fraction there, as the line writes it.
std::string as_probed(const Json& value)
{
    return Json::parse(description::json_text(value)).dump();
}

// One field of the file against the probe's, each shown in its JSON form.
template <typename Value>
void compare_field(const std::string& where, std::string_view field, const Value& in_file, const Value& in_module,
                   Differences& differences)
{
    const Json file_value(in_file), module_value(in_module);
    if (file_value != module_value)
        differences.add(where + " " + std::string(field) + ": file " + file_value.dump() + ", module "
                        + as_probed(module_value));
}

// A class of the file against the probe's class of the same identifier:
// the fields beyond the scanner's five, and for a class that the scan does
// not report (not an audio class) those too, in the order of the line.
void compare_described_class(const ClassDescription& in_file, const ClassDescription& probed, const std::string& where,
                             Differences& differences)
{
    const bool compared_with_scan = in_file.category == kVstAudioEffectClass;
    compare_field(where, "category", in_file.category, probed.category, differences);
    if (!compared_with_scan) {
        compare_field(where, "name", in_file.name, probed.name, differences);
        compare_field(where, "vendor", in_file.vendor, probed.vendor, differences);
        compare_field(where, "subcategories", in_file.subcategories, probed.subcategories, differences);
    }
    compare_field(where, "version", in_file.version, probed.version, differences);
    compare_field(where, "sdk_version", in_file.sdk_version, probed.sdk_version, differences);
    compare_field(where, "class_flags", in_file.class_flags, probed.class_flags, differences);
    compare_field(where, "cardinality", in_file.cardinality, probed.cardinality, differences);
    compare_field(where, "snapshots", in_file.snapshots, probed.snapshots, differences);
}

// The file's description (ModuleInfo::description) against the probe's of
// the module, the fields that a moduleinfo.json has. Classes are matched by
// their identifiers; an audio class missing on one side is the scan's
// difference. The compatibility declarations are compared where the module
// has them.
void compare_described(const ModuleDescription& file, const ModuleDescription& probe, Differences& differences)
{
    if (!probe.factory)
        return;
    compare_field("factory", "vendor", file.factory->vendor, probe.factory->vendor, differences);
    compare_field("factory", "url", file.factory->url, probe.factory->url, differences);
    compare_field("factory", "email", file.factory->email, probe.factory->email, differences);
    compare_field("factory", "flags", file.factory->flags, probe.factory->flags, differences);
    std::map<std::string, const ClassDescription*> probed;
    for (const ClassDescription& described : probe.classes)
        probed.emplace(described.uid, &described);
    std::map<std::string, std::size_t> in_file;
    for (const ClassDescription& entry : file.classes) {
        const std::string where = "class " + std::to_string(in_file.size() + 1) + " (" + entry.uid + ")";
        in_file.emplace(entry.uid, in_file.size());
        if (const auto found = probed.find(entry.uid); found != probed.end())
            compare_described_class(entry, *found->second, where, differences);
        else if (entry.category != kVstAudioEffectClass)
            differences.add(where + " " + Json(entry.name).dump() + " is in the file, not in the module");
    }
    std::size_t number = 0;
    for (const ClassDescription& described : probe.classes) {
        ++number;
        if (!in_file.count(described.uid) && described.category != kVstAudioEffectClass)
            differences.add("class " + std::to_string(number) + " (" + described.uid + ") "
                            + Json(described.name).dump() + " of the module is not in the file");
    }
    // A module without a compatibility class leaves it to the file (the SDK's
    // tool takes the declarations from a file of their own then).
    if (probe.compatibility) {
        const Json in_module(*probe.compatibility);
        const Json declared = file.compatibility ? Json(*file.compatibility) : Json();
        if (declared != in_module)
            differences.add("the compatibility class declarations: file " + declared.dump() + ", module "
                            + as_probed(in_module));
    }
}

}  // namespace

ModuleInfoCheck check_module_info(const ModuleInfo& file, const ScanOutcome& scan)
{
    if (scan.status != ScanStatus::ok && scan.status != ScanStatus::no_audio_classes)
        return {false, "the module could not be scanned (" + std::string(status_name(scan.status))
                           + "); the file lists " + std::to_string(file.audio_classes.size()) + " audio classes"};
    const std::optional<Classes> scanned = report_classes(scan.plugins);
    if (!scanned)
        return {false, "the scanner's report could not be read"};
    Differences differences;
    compare(file.audio_classes, *scanned, differences);
    if (scan.description) {
        const Json probe = Json::parse(scan.description->description, nullptr, false);
        try {
            if (probe.is_object())
                compare_described(file.description, probe.get<ModuleDescription>(), differences);
        } catch (const Json::exception&) {
            differences.add("the probe's description could not be read");
        }
    }
    if (differences.empty() && file.audio_classes.size() != scanned->size())
        differences.add("the file lists " + std::to_string(file.audio_classes.size()) + " audio classes, the module "
                        + std::to_string(scanned->size()));
    return {differences.empty(), differences.text()};
}

}  // namespace scan_all
