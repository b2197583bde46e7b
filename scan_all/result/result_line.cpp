// SPDX-License-Identifier: GPL-3.0-or-later
#include "scan_all/result/result_line.h"

#include "text/json_string.h"
#include "scan_all/process/signals.h"
#include "text/utf8.h"

namespace scan_all {

// Builds a module's JSON line in two stages: an object left open after its last scan member, then
// a tail that closes it. Most texts pass through the JSON escaper, but the plugins, description
// and check texts are appended raw, so each must already be valid JSON. Each member brings its own
// leading comma, which lets optional ones drop out without leaving a gap. The open text holds
// neither "cached" nor the closing brace, so one stored text can be finished repeatedly with other
// values of `cached` and `more`.
std::string open_result_object(std::string_view path, const ScanOutcome& outcome, const ModuleInfoMembers& members)
{
    std::string line = "{\"path\":";
    textlib::append_json_string(line, textlib::to_utf8_lossy(path));
    line += ",\"status\":";
    textlib::append_json_string(line, status_name(outcome.status));
    line += ",\"plugins\":";
    line += outcome.plugins;
    line += ",\"exit\":";
    // Both "exit" and "signal" are always written, as null where the child has none, so a reader
    // can count on the two members.
    line += outcome.end.exit_status ? std::to_string(*outcome.end.exit_status) : "null";
    line += ",\"signal\":";
    if (outcome.end.signal)
        textlib::append_json_string(line, signal_name(*outcome.end.signal));
    else
        line += "null";
    line += ",\"diagnostics\":";
    textlib::append_json_string(line, outcome.diagnostics);
    if (!outcome.reason.empty()) {
        line += ",\"reason\":";
        textlib::append_json_string(line, outcome.reason);
    }
    // A view of the owned string gives the three values in the list below one common type. It
    // points into `members`, which outlives the loop.
    const std::optional<std::string_view> moduleinfo_diagnostics(members.moduleinfo_diagnostics);
    for (auto [key, value] : {std::pair{",\"moduleinfo\":", members.moduleinfo},
                              {",\"moduleinfo_diagnostics\":", moduleinfo_diagnostics},
                              {",\"source\":", members.source}}) {
        if (value) {
            line += key;
            textlib::append_json_string(line, *value);
        }
    }
    if (const std::optional<DescriptionMembers>& described = outcome.description) {
        line += ",\"description\":";
        line += described->description;
        line += ",\"description_end\":";
        textlib::append_json_string(line, described->end);
        if (described->culprits > 0)
            line += ",\"description_culprits\":" + std::to_string(described->culprits);
        if (described->diagnostics) {
            line += ",\"description_diagnostics\":";
            textlib::append_json_string(line, *described->diagnostics);
        }
    }
    line += outcome.sandboxed ? ",\"sandbox\":true" : ",\"sandbox\":false";
    line += ",\"sandbox_refused\":[";
    for (const SandboxRefusal& refusal : outcome.sandbox_refused) {
        // The first element is told by its address, which works because the loop takes references;
        // a copy would never match front(). Two refusals come out as [{…},{…}], with the comma
        // before the second only.
        line += &refusal == &outcome.sandbox_refused.front() ? "{\"what\":" : ",{\"what\":";
        textlib::append_json_string(line, refusal.what);
        line += ",\"times\":";
        line += std::to_string(refusal.times);
        line += '}';
    }
    line += ']';
    if (const std::optional<CheckMembers>& checked = outcome.check) {
        line += ",\"check\":";
        line += checked->check;
        line += ",\"check_end\":";
        textlib::append_json_string(line, checked->end);
    }
    return line;
}

namespace {

constexpr std::string_view kCachedTrue = ",\"cached\":true}\n", kCachedFalse = ",\"cached\":false}\n";

}  // namespace

std::string result_line(std::string_view open_object, bool cached, std::string_view more)
{
    std::string line;
    append_result_line(line, open_object, cached, more);
    return line;
}

void append_result_line(std::string& text, std::string_view open_object, bool cached, std::string_view more)
{
    // `more` is placed directly after the last member, so it must be empty or start with a comma:
    // {"path":"a" with ,"index":3 and cached set gives {"path":"a","index":3,"cached":true} and a
    // newline.
    text += open_object;
    text += more;
    text += cached ? kCachedTrue : kCachedFalse;
}

}  // namespace scan_all
