// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/scan_program.h"

#include "cli/vst3_gui_binding.h"
#include "exit_status/exit_status.h"
#include "io/write_all.h"
#include "module_process/answer.h"
#include "module_process/output.h"
#include "module_process/process_start.h"
#include "report/report.h"

#include <cstdlib>
#include <unistd.h>

namespace plugin_scanner {
namespace {

// "verdict loaded <n>\n", or why the library could not scan the module.
std::string verdict_of(const ModuleScan& scan)
{
    if (scan.failure)
        return failed_verdict(*scan.failure);
    // A module that was scanned but has no audio classes still counts as loaded and gives "verdict
    // loaded 0".
    return "verdict loaded " + std::to_string(scan.plugins.size()) + "\n";
}

// Scans the module and writes its report; the status to end with.
int scan_and_report(const std::string& path, ModuleExitGuard& exit_guard, StdoutShield& shield,
                    const VerdictChannel& verdict)
{
    const ModuleScan scan = scan_module(path);
    // On false this ends with neither a verdict nor a report.
    if (!back_from_module_code(exit_guard, shield))
        return kExitSuccess;

    // Serialized before the verdict is sent, so a report that cannot be serialized leaves the
    // caller without a verdict.
    SerializedReport report = serialize_report(scan.plugins);
    if (!report.error.empty()) {
        exit_guard.disarm();
        std::exit(print_error(kScannerProgram, "serialize: " + report.error + "\n", kExitSerialize));
    }
    // Sent ahead of the answer, so a failure to write standard output does not cost the caller the
    // verdict.
    verdict.send(verdict_of(scan));
    report.json += '\n';
    return write_answer(kScannerProgram, shield, report.json, scan.diagnostic_error);
}

}  // namespace

int list_modules()
{
    // Gathered first and written by one write_all call. With no modules found the text is empty
    // and the status is still success.
    std::string text;
    for (const std::string& path : get_module_paths()) {
        text += path;
        text += '\n';
    }
    if (const int error = io::write_all(STDOUT_FILENO, text)) {
        report_write_failure(kScannerProgram, Stream::out, error);
        return kExitOutputFailed;
    }
    return kExitSuccess;
}

// The status from scan_and_report goes straight to _exit, which unwinds nothing: the destructors
// of exit_guard and shield do not run on that path, so whatever they must undo has to happen
// through the references passed down.
void scan_and_exit(const std::string& path, const VerdictChannel& verdict)
{
    // Both before any module code runs.
    ModuleExitGuard exit_guard(kScannerProgram, path.c_str());
    StdoutShield shield;
    ::_exit(exit_guard.run([&] { return scan_and_report(path, exit_guard, shield, verdict); }));
}

}  // namespace plugin_scanner
