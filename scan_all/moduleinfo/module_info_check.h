// SPDX-License-Identifier: GPL-3.0-or-later
// Whether a module's moduleinfo.json says what its scan found.
#pragma once

#include "scan_all/moduleinfo/module_info.h"
#include "scan_all/result/scan_outcome.h"

#include <string>

namespace scan_all {

struct ModuleInfoCheck
{
    bool matches = false;
    std::string diagnostics;  // when not: the first differences, one line
};

// Compares the file's audio classes with the scan's, in order: identifier,
// name, vendor and sub-categories of each. A scan that found no report (the
// module failed, crashed or timed out) differs from any file.
ModuleInfoCheck check_module_info(const ModuleInfo& file, const ScanOutcome& scan);

}  // namespace scan_all
