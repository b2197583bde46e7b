// SPDX-License-Identifier: GPL-3.0-or-later
#include "scan_all/output/table_format.h"

#include "text/terminal_text.h"

#include <algorithm>
#include <array>
#include <cstdio>

namespace scan_all {
namespace {

constexpr std::size_t kColumns = 5;
using Cells = std::array<std::string, kColumns>;
// Text columns are aligned left, numbers right.
constexpr std::array<bool, kColumns> kRightAligned = {false, false, true, true, false};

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
            std::to_string(row.audio_classes), seconds, row.cached ? "yes" : "no"};
}

bool comes_first(const TableRow& row)
{
    return row.status == ScanStatus::crashed || row.status == ScanStatus::timeout;
}

}  // namespace

std::string format_table(const std::vector<TableRow>& rows)
{
    std::vector<Cells> lines = {{"MODULE", "STATUS", "CLASSES", "SECONDS", "CACHED"}};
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
            line += kRightAligned[i] ? padding + cells[i] : cells[i] + padding;
        }
        while (!line.empty() && line.back() == ' ')
            line.pop_back();
        text += line + "\n";
    }
    return text;
}

}  // namespace scan_all
