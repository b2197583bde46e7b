// SPDX-License-Identifier: GPL-3.0-or-later
#include "scan_all/moduleinfo/module_info_check.h"

#include "text/json_string.h"

#include "pluginterfaces/vst/ivstaudioprocessor.h"

#include <map>
#include <nlohmann/json.hpp>
#include <optional>

namespace scan_all {
namespace {

using plugin_scanner::ScannedPlugin;
using Classes = std::vector<ScannedPlugin>;

// At most this many differences are named; the count of the rest follows.
constexpr std::size_t kNamedDifferences = 3;

// The classes of a scanner's report, or nothing when it is not one.
std::optional<Classes> report_classes(const std::string& report)
{
    const nlohmann::json parsed = nlohmann::json::parse(report, nullptr, false);
    if (!parsed.is_array())
        return std::nullopt;
    Classes classes;
    for (const nlohmann::json& entry : parsed) {
        if (!entry.is_object())
            return std::nullopt;
        ScannedPlugin plugin;
        for (auto [key, field] : {std::pair{"name", &plugin.name}, {"vendor", &plugin.vendor}, {"uid", &plugin.uid},
                                  {"path", &plugin.path}, {"subcategories", &plugin.subcategories}}) {
            const auto member = entry.find(key);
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

std::map<std::string, std::size_t> positions(const Classes& classes)
{
    std::map<std::string, std::size_t> by_uid;
    for (std::size_t i = 0; i < classes.size(); ++i)
        by_uid.emplace(classes[i].uid, i);
    return by_uid;
}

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
    bool empty() const noexcept { return named_.empty(); }
    std::string text() const
    {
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

void compare(const Classes& file, const Classes& scan, Differences& differences)
{
    const std::map<std::string, std::size_t> file_at = positions(file), scan_at = positions(scan);
    std::vector<bool> file_told(file.size()), scan_told(scan.size());
    // A class whose identifier alone changed, at the same place on both sides.
    for (std::size_t i = 0; i < std::min(file.size(), scan.size()); ++i) {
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
    for (std::size_t i = 0; i < file.size(); ++i) {
        if (scan_at.count(file[i].uid))
            file_order.push_back(i);
    }
    std::size_t k = 0;
    for (std::size_t j = 0; j < scan.size() && k < file_order.size(); ++j) {
        if (!file_at.count(scan[j].uid))
            continue;
        const ScannedPlugin& expected = file[file_order[k++]];
        if (expected.uid != scan[j].uid) {
            differences.add("order: the file lists " + described(expected) + " as class "
                            + std::to_string(file_order[k - 1] + 1) + ", the module " + described(scan[j]));
            break;
        }
    }
}

// In the order of the probe's line, as the differences show them; compared
// as JSON values, whatever the order of their members.
using json = nlohmann::ordered_json;

bool same(const json& a, const json& b)
{
    return nlohmann::json(a) == nlohmann::json(b);
}

std::string difference(const std::string& where, const std::string& field, const json& in_file, const json& in_module)
{
    return where + " " + field + ": file " + in_file.dump() + ", module " + in_module.dump();
}

// A class of the file against the probe's class of the same identifier:
// the fields beyond the scanner's five, and for a class that the scan does
// not report (not an audio class) those too.
void compare_described_class(const json& in_file, const json& probed, const std::string& where, Differences& differences)
{
    const bool audio = in_file.at("category") == kVstAudioEffectClass;
    for (const char* field : {"category", "name", "vendor", "subcategories", "version", "sdk_version", "class_flags",
                              "cardinality", "snapshots"}) {
        const bool compared_with_scan =
            audio && (field == std::string_view("name") || field == std::string_view("vendor")
                      || field == std::string_view("subcategories"));
        if (!compared_with_scan && !same(in_file.at(field), probed.value(field, json())))
            differences.add(difference(where, field, in_file.at(field), probed.value(field, json())));
    }
}

// The file's factory and classes (module_info.h, ModuleInfo::described)
// against the probe's line of the module. Classes are matched by their
// identifiers; an audio class missing on one side is the scan's difference.
// The compatibility declarations are compared where the module has them.
void compare_described(const json& file, const json& probe, Differences& differences)
{
    const json& factory = probe.at("factory");
    if (!factory.is_object())
        return;
    for (const char* field : {"vendor", "url", "email", "flags"}) {
        if (!same(file.at("factory").at(field), factory.value(field, json())))
            differences.add(difference("factory", field, file.at("factory").at(field), factory.value(field, json())));
    }
    std::map<std::string, const json*> probed;
    for (const json& described : probe.at("classes"))
        probed.emplace(described.value("uid", std::string()), &described);
    std::map<std::string, std::size_t> in_file;
    for (const json& entry : file.at("classes")) {
        const std::string uid = entry.at("uid").get<std::string>();
        const std::string where = "class " + std::to_string(in_file.size() + 1) + " (" + uid + ")";
        in_file.emplace(uid, in_file.size());
        if (const auto found = probed.find(uid); found != probed.end())
            compare_described_class(entry, *found->second, where, differences);
        else if (entry.at("category") != kVstAudioEffectClass)
            differences.add(where + " " + entry.at("name").dump() + " is in the file, not in the module");
    }
    std::size_t number = 0;
    for (const json& described : probe.at("classes")) {
        ++number;
        if (!in_file.count(described.value("uid", std::string())) && described.value("category", "") != kVstAudioEffectClass)
            differences.add("class " + std::to_string(number) + " (" + described.value("uid", std::string()) + ") "
                            + described.value("name", json()).dump() + " of the module is not in the file");
    }
    // A module without a compatibility class leaves it to the file (the SDK's
    // tool takes the declarations from a file of their own then).
    if (probe.contains("compatibility") && !same(file.value("compatibility", json()), probe.at("compatibility")))
        differences.add(difference("the compatibility class", "declarations", file.value("compatibility", json()),
                                   probe.value("compatibility", json())));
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
    if (!file.described.empty() && scan.description) {
        const json probe = json::parse(scan.description->description, nullptr, false);
        try {
            if (probe.is_object())
                compare_described(json::parse(file.described), probe, differences);
        } catch (const json::exception&) {
            differences.add("the probe's description could not be read");
        }
    }
    if (differences.empty() && file.audio_classes.size() != scanned->size())
        differences.add("the file lists " + std::to_string(file.audio_classes.size()) + " audio classes, the module "
                        + std::to_string(scanned->size()));
    return {differences.empty(), differences.text()};
}

}  // namespace scan_all
