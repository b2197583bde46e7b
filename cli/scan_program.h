// SPDX-License-Identifier: GPL-3.0-or-later
// What plugin_scanner does, which plugin_scan_module does too: both mains
// call these, so that the two programs make the same library calls and
// write the same bytes with the same statuses.
#pragma once

#include "module_process/verdict_channel.h"

#include <string>
#include <string_view>

namespace plugin_scanner {

// The name in the lines of both programs: plugin_scan_module's scan is
// plugin_scanner's, to the byte.
inline constexpr char kScannerProgram[] = "plugin_scanner";
inline constexpr std::string_view kScannerUsage = "usage: plugin_scanner <path.vst3> | --list\n";

// Prints the installed module bundles, one per line; the status to end with.
int list_modules();

// Scans the module at `path` and writes its report, in a process that ends
// without exit handlers or static destructors: module code has run in it,
// and nothing of that is to run again. Once the module is released, and
// before the report is written, `verdict` gets "verdict loaded <n>\n" (n
// audio classes) or "verdict failed <reason>\n"; an end of module code's
// making (exit, a crash, a copy that it forked) sends nothing.
[[noreturn]] void scan_and_exit(const std::string& path, const VerdictChannel& verdict);

}  // namespace plugin_scanner
