// SPDX-License-Identifier: GPL-3.0-or-later
// The output for people (--format table): one aligned row per module, the
// crashed and timed-out ones first.
#pragma once

#include "scan_all/result/scan_outcome.h"

#include <string>
#include <vector>

namespace scan_all {

struct TableRow
{
    std::string path;
    ScanStatus status = ScanStatus::failed;
    std::size_t audio_classes = 0;
    double seconds = 0;  // how long its scan took, when it was scanned
    bool cached = false;
};

// A header and one line per row: crashed and timed-out modules first, each
// part in list order. Paths show as terminal_text gives them (text/terminal_text.h).
std::string format_table(const std::vector<TableRow>& rows);

}  // namespace scan_all
