// SPDX-License-Identifier: GPL-3.0-or-later
#include "scan_all/moduleinfo/module_info_check.h"

#include "text/json_string.h"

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
    if (differences.empty() && file.audio_classes.size() != scanned->size())
        differences.add("the file lists " + std::to_string(file.audio_classes.size()) + " audio classes, the module "
                        + std::to_string(scanned->size()));
    return {differences.empty(), differences.text()};
}

}  // namespace scan_all
