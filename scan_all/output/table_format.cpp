// SPDX-License-Identifier: GPL-3.0-or-later
#include "scan_all/output/table_format.h"

#include "description/description_json.h"
#include "scan_all/output/problems.h"
#include "text/terminal_text.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>

namespace scan_all {
namespace {

using Cells = std::vector<std::string>;
// Column numbers follow the order of the cells in cells_of() and of the headings in
// format_table(); a column added or moved must change all three.
constexpr std::size_t kStatusColumn = 1;
// The columns of numbers, aligned right; text is aligned left.
constexpr std::size_t kClassesColumn = 2, kSecondsColumn = 3, kFirstDescribedColumn = 5, kDescribedColumns = 6;
constexpr std::size_t kNamesShown = 3;
constexpr std::string_view kDuplicateMark = " *";
constexpr std::string_view kDuplicateLegend =
    "\n* a class uid of this module is offered by another module too (standard error names them)\n";
constexpr std::string_view kInterrupted = "interrupted";
// ASCII, so its size in bytes is also its width; cut_to() relies on that.
constexpr std::string_view kCut = "...";

// The colour of a status on a terminal (SGR parameters), or none.
std::string_view colour_of(const std::string& status) noexcept
{
    // Matches the word shown in the cell; a status not listed here stays uncoloured.
    if (status == "ok")
        return "32";
    if (status == "failed")
        return "33";
    if (status == "crashed")
        return "1;31";
    if (status == "timeout")
        return "35";
    if (status == kInterrupted)
        return "36";
    return {};
}

// Columns a UTF-8 text takes: one per character.
std::size_t width(const std::string& text)
{
    // Bytes of the form 10xxxxxx continue a character and are not counted, so the two bytes of "é"
    // make a width of 1.
    return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

Cells cells_of(const TableRow& row, bool described)
{
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.3f", row.seconds);
    // A path in a terminal must not move the cursor or change the title.
    Cells cells = {textlib::terminal_text(row.path) + std::string(row.duplicate_uid ? kDuplicateMark : ""),
                   std::string(row.interrupted ? kInterrupted : status_name(row.status)),
                   std::to_string(row.audio_classes), seconds, row.cached ? "yes" : "no"};
    // Once the table has the description columns, a row without a description must fill them too,
    // since format_table() indexes every row up to the number of headings.
    if (described) {
        const DescribedCells shown = row.described.value_or(DescribedCells{});
        cells.insert(cells.end(), {shown.audio_in, shown.audio_out, shown.midi_in, shown.midi_out, shown.parameters,
                                   shown.editor});
    }
    cells.push_back(textlib::terminal_text(row.detail));
    return cells;
}

bool right_aligned(std::size_t column, bool described) noexcept
{
    // Without descriptions, column 5 is the detail text and stays left-aligned. With them, columns
    // 5 to 10 are aligned right and the detail moves to column 11.
    return column == kClassesColumn || column == kSecondsColumn
           || (described && column >= kFirstDescribedColumn && column < kFirstDescribedColumn + kDescribedColumns);
}

// The channels of each bus of `buses`, joined with "+"; "-" for none.
template <typename Bus>
std::string channels_of(const std::vector<Bus>& buses)
{
    // Two buses of 2 and 1 channels give "2+1".
    std::string text;
    for (const Bus& bus : buses)
        text += (text.empty() ? "" : "+") + std::to_string(bus.channels);
    return text.empty() ? "-" : text;
}

// `text` cut to `limit` characters at most, "..." ending what was cut.
std::string cut_to(const std::string& text, std::size_t limit)
{
    if (width(text) <= limit)
        return text;
    // Room is kept for the dots: a limit of 10 keeps 7 characters and adds "...". The check
    // prevents an unsigned wrap for a limit below 3.
    const std::size_t kept = limit > kCut.size() ? limit - kCut.size() : 0;
    std::size_t end = 0;
    // Stops at the first byte of the character after the last one kept, so `end` never falls
    // inside a character.
    for (std::size_t characters = 0; end < text.size(); ++end) {
        if ((static_cast<unsigned char>(text[end]) & 0xC0) != 0x80 && characters++ == kept)
            break;
    }
    return text.substr(0, end) + std::string(kCut);
}

}  // namespace

TableGroup table_group(ScanStatus status, bool interrupted) noexcept
{
    // Tested first, because the status of an interrupted row does not come from a finished scan.
    if (interrupted)
        return TableGroup::interrupted;
    switch (status) {
    case ScanStatus::crashed:
        return TableGroup::crashed;
    case ScanStatus::timeout:
        return TableGroup::timeout;
    case ScanStatus::failed:
        return TableGroup::failed;
    case ScanStatus::no_audio_classes:
        return TableGroup::no_audio_classes;
    case ScanStatus::ok:
        break;
    }
    return TableGroup::ok;
}

std::string table_detail(std::string_view open_object)
{
    try {
        // The line arrives without its closing brace, which is added here to make it a whole
        // object.
        const nlohmann::json line = nlohmann::json::parse(std::string(open_object) + "}");
        // A line with a reason is described by what went wrong; one without is described by its
        // plug-ins' names.
        if (const auto reason = line.find("reason"); reason != line.end() && reason->is_string()) {
            // A key that is missing or not a string gives an empty string instead of an exception.
            const auto text = [&line](const char* key) {
                const auto found = line.find(key);
                return found != line.end() && found->is_string() ? found->get<std::string>() : std::string();
            };
            return problem_detail(text("path"), text("signal"), text("diagnostics"), reason->get<std::string>());
        }
        std::string names;
        // Throws when there is no "plugins" key, and the handler below then returns an empty
        // detail.
        const nlohmann::json& plugins = line.at("plugins");
        for (std::size_t i = 0; i < plugins.size() && i < kNamesShown; ++i)
            names += (i > 0 ? ", " : "") + plugins[i].value("name", std::string());
        // Five plug-ins give "A, B, C, ... (2 more)".
        if (plugins.size() > kNamesShown)
            names += ", ... (" + std::to_string(plugins.size() - kNamesShown) + " more)";
        return names;
    } catch (const nlohmann::json::exception&) {
        return {};  // a line that the table cannot read shows no detail
    }
}

std::optional<DescribedCells> table_description(std::string_view open_object)
{
    try {
        const description::Json line = description::Json::parse(std::string(open_object) + "}");
        const auto found = line.find("description");
        // No "description" key means no cells at all, and a table where that holds for every row
        // leaves the columns out. A description that is not an object still returns default cells,
        // so the columns appear.
        if (found == line.end())
            return std::nullopt;
        DescribedCells cells;
        if (!found->is_object())
            return cells;
        for (const description::ClassDescription& described : found->get<description::ModuleDescription>().classes) {
            // The first class with an audio part fills the cells and ends the loop; if none has
            // one, the defaults stay.
            if (!described.audio)
                continue;
            const description::Buses& buses = described.audio->buses;
            cells.audio_in = channels_of(buses.audio_inputs);
            cells.audio_out = channels_of(buses.audio_outputs);
            cells.midi_in = channels_of(buses.event_inputs);
            cells.midi_out = channels_of(buses.event_outputs);
            cells.parameters = std::to_string(described.audio->parameters);
            cells.editor = described.audio->editor ? "yes" : "no";
            break;
        }
        return cells;
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;  // a line that the table cannot read shows no description
    }
}

TableRow interrupted_row(std::string path, double seconds)
{
    // The status keeps its default, which is not shown: table_group() and cells_of() look at the
    // interrupted flag first.
    TableRow row;
    row.path = std::move(path);
    row.seconds = seconds;
    row.detail = "still running when the run was interrupted";
    row.interrupted = true;
    return row;
}

std::string format_table(const std::vector<TableRow>& rows, bool colour, std::size_t columns)
{
    // One described row is enough to give the whole table the extra columns.
    const bool described =
        std::any_of(rows.begin(), rows.end(), [](const TableRow& row) { return row.described.has_value(); });
    std::vector<Cells> lines = {{"MODULE", "STATUS", "CLASSES", "SECONDS", "CACHED"}};
    if (described)
        lines[0].insert(lines[0].end(), {"AUDIO IN", "AUDIO OUT", "MIDI IN", "MIDI OUT", "PARAMETERS", "EDITOR"});
    lines[0].push_back("PLUG-INS OR REASON");
    std::vector<const TableRow*> ordered;
    for (const TableRow& row : rows)
        ordered.push_back(&row);
    // Stable, so that rows of one group keep the order in which they were given. Sorting pointers
    // leaves the caller's rows in place.
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const TableRow* a, const TableRow* b) {
                         return table_group(a->status, a->interrupted) < table_group(b->status, b->interrupted);
                     });
    for (const TableRow* row : ordered)
        lines.push_back(cells_of(*row, described));
    const std::size_t cells_per_line = lines[0].size();
    const std::size_t last = cells_per_line - 1;
    std::vector<std::size_t> widths(cells_per_line);
    for (const Cells& cells : lines) {
        for (std::size_t i = 0; i < cells_per_line; ++i)
            widths[i] = std::max(widths[i], width(cells[i]));
    }
    // A width of 0 leaves the last column uncut.
    if (columns > 0) {
        // Where the last column starts: the others and the two spaces after each.
        std::size_t start = 0;
        for (std::size_t i = 0; i < last; ++i)
            start += widths[i] + 2;
        // The comparison keeps the unsigned subtraction from wrapping, and the heading's 18
        // characters are the least limit. With the last column starting at 70, a width of 100
        // gives a limit of 30, and a width of 60 gives 18.
        const std::size_t limit = std::max(columns > start ? columns - start : 0, width(lines[0][last]));
        for (Cells& cells : lines)
            cells[last] = cut_to(cells[last], limit);
    }
    std::string text;
    for (const Cells& cells : lines) {
        std::string line;
        for (std::size_t i = 0; i < cells_per_line; ++i) {
            // Measured on the plain cell, before colour codes are added, since those take no
            // columns. Cutting only shortens cells, so the difference cannot go below zero.
            const std::string padding(widths[i] - width(cells[i]), ' ');
            if (i > 0)
                line += "  ";
            std::string cell = cells[i];
            // Only the status cell is coloured; comparing addresses leaves out the heading line.
            const std::string_view sgr = colour && i == kStatusColumn && &cells != &lines.front()
                                             ? colour_of(cells[i])
                                             : std::string_view();
            if (!sgr.empty())
                cell = "\x1b[" + std::string(sgr) + "m" + cell + "\x1b[0m";
            line += right_aligned(i, described) ? padding + cell : cell + padding;
        }
        // Removes the padding after the last cell, which could otherwise make a line wrap on a
        // narrow terminal.
        while (!line.empty() && line.back() == ' ')
            line.pop_back();
        text += line + "\n";
    }
    if (std::any_of(rows.begin(), rows.end(), [](const TableRow& row) { return row.duplicate_uid; }))
        text += kDuplicateLegend;
    return text;
}

}  // namespace scan_all
