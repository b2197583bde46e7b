// SPDX-License-Identifier: GPL-3.0-or-later
#include "scan_all/output/table_format.h"

#include "text/terminal_text.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cstdio>

namespace scan_all {
namespace {

constexpr std::size_t kColumns = 6;
using Cells = std::array<std::string, kColumns>;
// Text columns are aligned left, numbers right.
constexpr std::array<bool, kColumns> kRightAligned = {false, false, true, true, false, false};
constexpr std::size_t kStatusColumn = 1;
constexpr std::size_t kNamesShown = 3;

// The colour of a status on a terminal (SGR parameters), or none.
std::string_view colour_of(const std::string& status) noexcept
{
    if (status == "ok")
        return "32";
    if (status == "failed")
        return "33";
    if (status == "crashed")
        return "1;31";
    if (status == "timeout")
        return "35";
    return {};
}

// Columns a UTF-8 text takes: one per character.
std::size_t width(const std::string& text)
{
    return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

Cells cells_of(const TableRow& row)
{
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.3f", row.seconds);
    // A path in a terminal must not move the cursor or change the title.
    return {textlib::terminal_text(row.path), std::string(status_name(row.status)),
            std::to_string(row.audio_classes), seconds, row.cached ? "yes" : "no", textlib::terminal_text(row.detail)};
}

bool comes_first(const TableRow& row)
{
    return row.status == ScanStatus::crashed || row.status == ScanStatus::timeout;
}

}  // namespace

std::string table_detail(std::string_view open_object)
{
    try {
        const nlohmann::json line = nlohmann::json::parse(std::string(open_object) + "}");
        if (const auto reason = line.find("reason"); reason != line.end() && reason->is_string())
            return reason->get<std::string>();
        std::string names;
        const nlohmann::json& plugins = line.at("plugins");
        for (std::size_t i = 0; i < plugins.size() && i < kNamesShown; ++i)
            names += (i > 0 ? ", " : "") + plugins[i].value("name", std::string());
        if (plugins.size() > kNamesShown)
            names += ", ... (" + std::to_string(plugins.size() - kNamesShown) + " more)";
        return names;
    } catch (const nlohmann::json::exception&) {
        return {};  // a line that the table cannot read shows no detail
    }
}

std::string format_table(const std::vector<TableRow>& rows, bool colour)
{
    std::vector<Cells> lines = {{"MODULE", "STATUS", "CLASSES", "SECONDS", "CACHED", "PLUG-INS OR REASON"}};
    for (const bool first : {true, false}) {
        for (const TableRow& row : rows) {
            if (comes_first(row) == first)
                lines.push_back(cells_of(row));
        }
    }
    std::array<std::size_t, kColumns> widths{};
    for (const Cells& cells : lines) {
        for (std::size_t i = 0; i < kColumns; ++i)
            widths[i] = std::max(widths[i], width(cells[i]));
    }
    std::string text;
    for (const Cells& cells : lines) {
        std::string line;
        for (std::size_t i = 0; i < kColumns; ++i) {
            const std::string padding(widths[i] - width(cells[i]), ' ');
            if (i > 0)
                line += "  ";
            std::string cell = cells[i];
            const std::string_view sgr = colour && i == kStatusColumn && &cells != &lines.front()
                                             ? colour_of(cells[i])
                                             : std::string_view();
            if (!sgr.empty())
                cell = "\x1b[" + std::string(sgr) + "m" + cell + "\x1b[0m";
            line += kRightAligned[i] ? padding + cell : cell + padding;
        }
        while (!line.empty() && line.back() == ' ')
            line.pop_back();
        text += line + "\n";
    }
    return text;
}

}  // namespace scan_all
