// SPDX-License-Identifier: GPL-3.0-or-later
// plugin_scan_all's lines as the client hands them over: a module's result
// (the schema's scan_all_line) and a progress event (progress_event), each
// read once into plain members.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace client {

// One audio class of a result's plugins.
struct Plugin
{
    std::string name, vendor, uid, path, subcategories;
    std::string version;  // from the description, where the line has one
};

// One kind of call that the sandbox refused.
struct SandboxRefusal
{
    std::string what;
    std::int64_t times = 0;
};

// A member that the line lacks is empty, or -1 for a number.
struct ResultLine
{
    std::string line;  // without its newline
    std::string path, status, reason, signal, diagnostics, fingerprint;
    std::string moduleinfo, moduleinfo_diagnostics, source;
    std::string description;  // the member's JSON text, as the line has it
    std::string description_end, description_diagnostics;
    std::int32_t description_culprits = -1;
    std::string check;  // the member's JSON text, as the line has it
    std::string check_end;
    std::int32_t exit_status = -1;
    bool sandbox = false;
    bool cached = false;
    std::int64_t index = -1;
    std::vector<Plugin> plugins;
    std::vector<SandboxRefusal> sandbox_refused;
};

struct ProgressEvent
{
    std::string line;  // without its newline
    std::string event, path, status;
    std::string uid;                 // duplicate_uid: the class uid
    std::vector<std::string> paths;  // duplicate_uid: the modules that offer it
    std::int64_t index = -1, done = -1, total = -1;
    std::int32_t cached = -1, finished = -1;  // 0 or 1 where the event has them
};

// Reads one line (its newline, if any, is not part of it). Throws
// client::Error saying why it is not such a line: not one JSON object, a
// required member missing, a member of another type. Members it does not
// know stay in the line only.
ResultLine read_result_line(std::string_view line);
ProgressEvent read_progress_event(std::string_view line);

}  // namespace client
