/*
 * Builds the line in one string: text goes through append_json_string, while numbers, null and the
 * plugins array, already JSON, are appended bare.
 */
#include "result_line.h"

#include "json_text.h"
#include "signal_name.h"
#include "utf8.h"

namespace scan_all {

std::string result_line(std::string_view path, const ScanOutcome& outcome)
{
    std::string line = "{\"path\":";
    append_json_string(line, plugin_scanner::to_utf8_lossy(path));
    line += ",\"status\":";
    append_json_string(line, status_name(outcome.status));
    line += ",\"plugins\":";
    line += outcome.plugins;
    line += ",\"exit\":";
    // Tests whether a status is present, not its value: an exit with 0 gives 0, none gives null.
    line += outcome.end.exit_status ? std::to_string(*outcome.end.exit_status) : "null";
    line += ",\"signal\":";
    if (outcome.end.signal)
        append_json_string(line, signal_name(*outcome.end.signal));
    else
        line += "null";
    line += ",\"diagnostics\":";
    append_json_string(line, outcome.diagnostics);
    line += "}\n";
    return line;
}

}  // namespace scan_all
