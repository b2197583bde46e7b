// SPDX-License-Identifier: GPL-3.0-or-later
// The output for people (--format table): one aligned row per module, the
// problems first.
#pragma once

#include "scan_all/result/scan_status.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace scan_all {

// The columns that --describe adds, of the module's first audio class that
// the probe described: the channels of each audio input and output bus
// joined with "+", the same of the event (MIDI) buses, the parameter count,
// and whether there is an editor; all empty where there is none.
struct DescribedCells
{
    std::string audio_in, audio_out, midi_in, midi_out, parameters, editor;
};

struct TableRow
{
    std::string path;
    ScanStatus status = ScanStatus::failed;
    std::size_t audio_classes = 0;
    double seconds = 0;  // how long its scan took, when it was scanned
    bool cached = false;
    std::string detail;  // from table_detail
    std::optional<DescribedCells> described;  // from table_description
    bool duplicate_uid = false;  // the module offers a class uid that another module of the run offers too
    bool interrupted = false;    // its scan still ran when a signal ended the run: it has no result
};

// The groups of the table, in its order: what a person looks for to remove
// comes first. A new group (modules whose checks failed, say) is one more
// name in its place here.
enum class TableGroup
{
    crashed,
    timeout,
    interrupted,
    failed,
    no_audio_classes,
    ok,
};

// The group of a module of `status`, or of one whose scan was `interrupted`.
TableGroup table_group(ScanStatus status, bool interrupted) noexcept;

// What the last column shows of a module's line (its JSON object without
// the closing brace): the names of its plug-ins, the first few of many, or
// what went wrong (problem_detail, scan_all/output/problems.h).
std::string table_detail(std::string_view open_object);

// The row of a module whose scan had run for `seconds` when the run was
// interrupted.
TableRow interrupted_row(std::string path, double seconds);

// What the columns of --describe show of a module's line (without the
// closing brace); nothing for a line without "description".
std::optional<DescribedCells> table_description(std::string_view open_object);

// A header and one line per row, in groups: crashed, timeout, interrupted,
// failed, no-audio-classes, ok; each group in list order. Paths and the
// last column show as terminal_text gives them (text/terminal_text.h). With
// `colour`, the statuses are coloured for a terminal. With `columns` (a
// terminal's width; 0: none), the last column of each row is cut to end
// within it, though never to less than its heading, and "..." ends what was
// cut. The columns of --describe come after CACHED where a row has them. The
// path of a module that offers a duplicated uid is marked " *", and the
// table then ends with a line that says so.
std::string format_table(const std::vector<TableRow>& rows, bool colour = false, std::size_t columns = 0);

}  // namespace scan_all
