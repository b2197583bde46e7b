// SPDX-License-Identifier: GPL-3.0-or-later
// Whether a scanner's report is one that plugin_scanner writes, before
// anything of it is used: module code can write on the scanner's standard
// output as well.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace scan_all {

// What the check of a report found.
struct ReportCheck
{
    std::optional<std::size_t> classes;  // set when the report is usable: its elements
    std::string problem;                 // else what is wrong with it, a few words
};

// Checks `line`, a report without its newline, as the scan of `path` would
// write it: a JSON array of objects with the members "name", "vendor",
// "uid", "path", "subcategories" and no others, in that order, each a
// string; "uid" 32 uppercase hexadecimal digits, "path" the lossy UTF-8
// form of `path`; written as report/report.h writes it, byte for byte (no
// byte between the tokens, its escapes). Holds one class at a time besides
// the line.
ReportCheck check_report(std::string_view line, std::string_view path);

// A line for the diagnostics of an output that was not used: "plugin_scan_all:
// `what` (`problem`): " and the first 1 KiB of `bytes`, escaped as for a
// terminal (so one line, whatever they hold), and how many more there were;
// then "\n".
std::string unused_output_line(std::string_view what, std::string_view problem, std::string_view bytes);

}  // namespace scan_all
