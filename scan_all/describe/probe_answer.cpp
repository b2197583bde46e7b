// SPDX-License-Identifier: GPL-3.0-or-later
#include "scan_all/describe/probe_answer.h"

#include "report/report.h"
#include "text/utf8.h"

#include <nlohmann/json.hpp>

#include <vector>

namespace scan_all {
namespace {

using nlohmann::json;

constexpr std::string_view kAudioModuleClass = "Audio Module Class";

// Gives an empty text for an empty list, and "Fx|EQ" for ["Fx","EQ"]. A piece that is no string
// throws a json exception, which read_probe_answer turns into no answer.
std::string joined(const json& pieces)
{
    std::string text;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        if (i > 0)
            text += '|';
        text += pieces.at(i).get<std::string>();
    }
    return text;
}

// The scanner's record of one audio class of the probe's line.
plugin_scanner::ScannedPlugin record_of(const json& described, const std::string& path)
{
    return {described.at("name").get<std::string>(), described.at("vendor").get<std::string>(),
            described.at("uid").get<std::string>(), path, joined(described.at("subcategories"))};
}

}  // namespace

std::optional<ProbeAnswer> read_probe_answer(std::string_view line)
{
    // The parser takes a newline between tokens as plain space, so it has to be refused here: the
    // description is kept as it stands and must be one line.
    if (!textlib::is_valid_utf8(line) || line.find('\n') != std::string_view::npos)
        return std::nullopt;
    // Bad syntax, a missing key and a value of the wrong type all throw json::exception, so the
    // single catch below covers them, also those from record_of.
    try {
        const json answer = json::parse(line);
        if (!answer.is_object())
            return std::nullopt;
        const std::string path = answer.at("path").get<std::string>();
        std::vector<plugin_scanner::ScannedPlugin> plugins;
        ProbeAnswer read;
        for (const json& described : answer.at("classes")) {
            // Skipped before record_of, so a class of another category needs nothing but its
            // category.
            if (described.at("category").get<std::string>() != kAudioModuleClass)
                continue;
            plugins.push_back(record_of(described, path));
            // The key alone counts, even with a null value, and one such class marks the whole
            // answer.
            read.instantiation_failed |= described.contains("audio_error");
        }
        plugin_scanner::SerializedReport report = plugin_scanner::serialize_report(plugins);
        if (!report.error.empty())
            return std::nullopt;
        read.description = std::string(line);
        read.plugins = std::move(report.json);
        read.audio_classes = plugins.size();
        // A null factory means not loaded, while an answer without the key throws and is refused.
        read.loaded = !answer.at("factory").is_null();
        return read;
    } catch (const json::exception&) {
        return std::nullopt;
    }
}

}  // namespace scan_all
