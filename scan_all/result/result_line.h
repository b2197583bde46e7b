// SPDX-License-Identifier: GPL-3.0-or-later
// One line of the JSON Lines output: the outcome of one module.
#pragma once

#include "scan_all/result/scan_outcome.h"

#include <optional>
#include <string>
#include <string_view>

namespace scan_all {

// The members that --moduleinfo adds after "diagnostics", in this order; an
// unset one is left out.
struct ModuleInfoMembers
{
    std::optional<std::string_view> moduleinfo;       // "absent", "matches", "differs" or "invalid"
    std::optional<std::string> moduleinfo_diagnostics;
    std::optional<std::string_view> source;           // "scan" or "moduleinfo"
};

// {"path":…,"status":…,"plugins":…,"exit":…,"signal":…,"diagnostics":… and
// the --moduleinfo members, without the closing brace: what a scan of `path`
// says, kept as such in the cache. `path` is shown as UTF-8 (lossy);
// `plugins` is copied as it stands.
std::string result_members(std::string_view path, const ScanOutcome& outcome, const ModuleInfoMembers& members = {});

// A module's line before its "cached" member, with what the table shows.
struct ModuleLine
{
    std::string members;  // from result_members
    ScanStatus status = ScanStatus::failed;
    std::size_t audio_classes = 0;
};

// The line of `members`: "cached" as its last member, "}" and "\n".
std::string result_line(std::string_view members, bool cached);
// The same line, added to the end of `text`.
void append_result_line(std::string& text, std::string_view members, bool cached);

}  // namespace scan_all
