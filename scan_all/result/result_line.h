// SPDX-License-Identifier: GPL-3.0-or-later
// One line of the JSON Lines output: the outcome of one module.
#pragma once

#include "scan_all/result/scan_outcome.h"

#include <optional>
#include <string>
#include <string_view>

namespace scan_all {

// The members that --moduleinfo adds after "diagnostics" and "reason", in this order; an
// unset one is left out.
struct ModuleInfoMembers
{
    std::optional<std::string_view> moduleinfo;       // "absent", "matches", "differs" or "invalid"
    std::optional<std::string> moduleinfo_diagnostics;
    std::optional<std::string_view> source;           // "scan" or "moduleinfo"
};

// The line of a scan of `path`, its JSON object still open (no closing
// brace), as it is kept in the cache: {"path":…,"status":…,"plugins":…,
// "exit":…,"signal":…,"diagnostics":…, for failed, crashed and timeout
// "reason", the --moduleinfo members, the --describe ones, "sandbox" and
// "sandbox_refused". `path` is shown as UTF-8 (lossy); `plugins` is copied as
// it stands.
std::string open_result_object(std::string_view path, const ScanOutcome& outcome,
                               const ModuleInfoMembers& members = {});

// A module's line before its "cached" member, with what the table shows.
struct ModuleLine
{
    std::string open_object;  // from open_result_object
    ScanStatus status = ScanStatus::failed;
    std::size_t audio_classes = 0;
    bool sandboxed = false;  // its "sandbox" member
    bool refused = false;    // its "sandbox_refused" names a refusal
};

// The line of `open_object`: the members of `more` (",\"index\":3" and the
// like, for what this run adds), "cached" as its last member, "}" and "\n".
std::string result_line(std::string_view open_object, bool cached, std::string_view more = {});
// The same line, added to the end of `text`.
void append_result_line(std::string& text, std::string_view open_object, bool cached, std::string_view more = {});

}  // namespace scan_all
