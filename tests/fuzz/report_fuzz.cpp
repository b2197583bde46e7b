// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzz target of the report writer. The input is cut into records of five
// byte strings, converted as the front end converts the library's texts
// (the path sometimes left raw, to reach the writer's refusal). A report is
// well-formed UTF-8, parses as JSON, holds exactly the converted strings in
// member order, and has the bytes of a compact JSON writer with the same
// escapes; a raw path that is not UTF-8 is refused with no report.
#include "report/report.h"
#include "text/utf8.h"
#include "tests/fuzz/utf8_reference.h"

#include <fuzzer/FuzzedDataProvider.h>
#include <nlohmann/json.hpp>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

void require(bool condition, const char* what)
{
    if (!condition) {
        std::fprintf(stderr, "report_fuzz: %s\n", what);
        std::abort();
    }
}

constexpr std::array<const char*, 5> kMembers{"name", "vendor", "uid", "path", "subcategories"};

std::array<const std::string*, 5> fields_of(const plugin_scanner::ScannedPlugin& plugin)
{
    return {&plugin.name, &plugin.vendor, &plugin.uid, &plugin.path, &plugin.subcategories};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider input(data, size);
    std::vector<plugin_scanner::ScannedPlugin> plugins;
    bool raw_path_ill_formed = false;
    const size_t count = input.ConsumeIntegralInRange<size_t>(0, 8);
    for (size_t i = 0; i < count; ++i) {
        plugin_scanner::ScannedPlugin plugin;
        for (std::string* field : {&plugin.name, &plugin.vendor, &plugin.uid, &plugin.path, &plugin.subcategories})
            *field = textlib::to_utf8_lossy(input.ConsumeRandomLengthString(256));
        if (input.ConsumeBool()) {
            plugin.path = input.ConsumeRandomLengthString(64);
            raw_path_ill_formed = raw_path_ill_formed || !utf8_reference::is_well_formed(plugin.path);
        }
        plugins.push_back(std::move(plugin));
    }

    const plugin_scanner::SerializedReport report = plugin_scanner::serialize_report(plugins);
    if (raw_path_ill_formed) {
        require(report.json.empty(), "a report was written for a path that is not UTF-8");
        require(report.error == "path contains invalid UTF-8 characters", "wrong refusal message");
        return 0;
    }
    require(report.error.empty(), "a report of well-formed texts was refused");
    require(utf8_reference::is_well_formed(report.json), "the report is not well-formed UTF-8");

    nlohmann::ordered_json parsed;
    try {
        parsed = nlohmann::ordered_json::parse(report.json);
    } catch (const nlohmann::json::exception&) {
        require(false, "the report does not parse as JSON");
    }
    require(parsed.is_array() && parsed.size() == plugins.size(), "not an array of one object per record");
    for (size_t i = 0; i < plugins.size(); ++i) {
        const nlohmann::ordered_json& object = parsed[i];
        require(object.is_object() && object.size() == kMembers.size(), "a record is not an object of five members");
        size_t member = 0;
        const auto fields = fields_of(plugins[i]);
        for (const auto& [key, value] : object.items()) {
            require(key == kMembers[member], "members out of order");
            require(value.is_string() && value.get<std::string>() == *fields[member],
                    "a member does not give back its converted text");
            ++member;
        }
    }
    // Compact, with the escapes of the report format: quotation mark,
    // backslash, \b \t \n \f \r, \u00xx for other control bytes, nothing else.
    require(parsed.dump() == report.json, "the report's bytes differ from a compact JSON writer's");
    return 0;
}
