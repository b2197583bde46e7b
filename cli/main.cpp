// SPDX-License-Identifier: GPL-3.0-or-later
// plugin_scanner: lists the installed VST 3 module bundles, or scans one
// module and prints its audio processor classes as one line of JSON.
//
//   plugin_scanner --list
//   plugin_scanner <path.vst3>
#include "module_process/answer.h"
#include "module_process/exit_status.h"
#include "module_process/output.h"
#include "module_process/process_start.h"
#include "module_process/write_signals.h"
#include "report/report.h"
#include "io/standard_descriptors.h"
#include "cli/vst3_gui_binding.h"
#include "io/write_all.h"

#include <cstdlib>
#include <string>
#include <string_view>
#include <unistd.h>

namespace plugin_scanner {
namespace {

constexpr char kProgram[] = "plugin_scanner";
constexpr std::string_view kUsage = "usage: plugin_scanner <path.vst3> | --list\n";

int list_modules()
{
    std::string text;
    for (const std::string& path : get_module_paths()) {
        text += path;
        text += '\n';
    }
    if (const int error = io::write_all(STDOUT_FILENO, text)) {
        report_write_failure(kProgram, Stream::out, error);
        return kExitOutputFailed;
    }
    return kExitSuccess;
}

// Scans the module and writes its report; the status to end with.
int scan_and_report(const std::string& path, ModuleExitGuard& exit_guard, StdoutShield& shield)
{
    const ModuleScan scan = scan_module(path);
    if (!back_from_module_code(exit_guard, shield))
        return kExitSuccess;

    SerializedReport report = serialize_report(scan.plugins);
    if (!report.error.empty()) {
        exit_guard.disarm();
        std::exit(print_error(kProgram, "serialize: " + report.error + "\n", kExitSerialize));
    }
    report.json += '\n';
    return write_answer(kProgram, shield, report.json, scan.diagnostic_error);
}

// Ends the process without exit handlers or static destructors: module code
// has run in this process, and nothing of it is to run again.
[[noreturn]] void scan_and_exit(const std::string& path)
{
    // Both before any module code runs.
    ModuleExitGuard exit_guard(kProgram, path.c_str());
    StdoutShield shield;
    ::_exit(exit_guard.run([&] { return scan_and_report(path, exit_guard, shield); }));
}

}  // namespace
}  // namespace plugin_scanner

int main(int argc, char** argv)
{
    using namespace plugin_scanner;
    io::fill_closed_standard_descriptors(io::ClosedStderr::fails);
    ignore_write_signals();

    if (const int status = check_arguments(kProgram, kUsage, argc, argv))
        return status;
    const std::string_view argument = argv[1];
    if (argument == "--list")
        return list_modules();
    scan_and_exit(std::string(argument));
}
