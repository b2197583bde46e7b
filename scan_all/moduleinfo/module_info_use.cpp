// SPDX-License-Identifier: GPL-3.0-or-later
#include "scan_all/moduleinfo/module_info_use.h"

#include "scan_all/moduleinfo/module_info.h"
#include "scan_all/moduleinfo/module_info_check.h"
#include "report/report.h"

namespace scan_all {
namespace {

// The members that `mode` adds to the line of a module that was scanned.
ModuleInfoMembers members_after_scan(ModuleInfoMode mode, const std::string& module, const ScanOutcome& outcome)
{
    ModuleInfoMembers members;
    if (mode == ModuleInfoMode::prefer) {
        // Under prefer, line_from_module_info gives "moduleinfo" here instead, so the member tells
        // which way a line was made. The file is not read again. With mode off no branch is taken
        // and the members stay as they were made.
        members.source = "scan";
    } else if (mode == ModuleInfoMode::check) {
        const ModuleInfo info = read_module_info(module);
        switch (info.state) {
        case ModuleInfo::State::absent:
            members.moduleinfo = "absent";
            break;
        case ModuleInfo::State::invalid:
            members.moduleinfo = "invalid";
            members.moduleinfo_diagnostics = info.reason;
            break;
        case ModuleInfo::State::parsed:
            // The comparison needs a parsed description, so it is made in this case alone; for the
            // other two states the scan's outcome is left unused.
            ModuleInfoCheck check = check_module_info(info, outcome);
            members.moduleinfo = check.matches ? "matches" : "differs";
            if (!check.matches)
                members.moduleinfo_diagnostics = std::move(check.diagnostics);
            break;
        }
    }
    return members;
}

}  // namespace

std::optional<ModuleLine> line_from_module_info(const std::string& module)
{
    const ModuleInfo info = read_module_info(module);
    // The order of the two tests matters: `factory` is dereferenced only once the state is known
    // to be parsed.
    if (info.state != ModuleInfo::State::parsed || info.description.factory->flags.classes_discardable)
        return std::nullopt;
    // The scanner's own writer, so that the bytes are those of its report.
    plugin_scanner::SerializedReport report = plugin_scanner::serialize_report(info.audio_classes);
    // A report that cannot be written is no error of the run: returning nothing sends the module
    // to a scan.
    if (!report.error.empty())
        return std::nullopt;
    ScanOutcome outcome;
    // A file that parses but lists no audio classes still makes a line, with the status
    // no-audio-classes, and saves the scan.
    outcome.status = info.audio_classes.empty() ? ScanStatus::no_audio_classes : ScanStatus::ok;
    outcome.plugins = std::move(report.json);
    ModuleInfoMembers members;
    members.source = "moduleinfo";
    // No scanner process ran, so nothing is said here about a sandbox, unlike in line_after_scan.
    return ModuleLine{open_result_object(module, outcome, members), outcome.status, info.audio_classes.size()};
}

ModuleLine line_after_scan(ModuleInfoMode mode, const std::string& module, const ScanOutcome& outcome)
{
    return ModuleLine{open_result_object(module, outcome, members_after_scan(mode, module, outcome)), outcome.status,
                      outcome.audio_classes, outcome.sandboxed, !outcome.sandbox_refused.empty()};
}

}  // namespace scan_all

