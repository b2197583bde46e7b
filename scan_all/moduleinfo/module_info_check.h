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
// module failed, crashed or timed out) differs from any file. With the
// file's description (ModuleInfo::description) and the probe's of the module
// (--describe), also the factory's vendor, URL, e-mail and flags, and each
// class's category, version, SDK version, flags, cardinality and snapshots
// (of every class, by identifier; the name, vendor and sub-categories too of
// those the scan does not report), and the compatibility declarations
// where the module's compatibility class makes them.
ModuleInfoCheck check_module_info(const ModuleInfo& file, const ScanOutcome& scan);

}  // namespace scan_all
