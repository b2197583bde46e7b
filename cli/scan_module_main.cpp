// SPDX-License-Identifier: GPL-3.0-or-later
// plugin_scan_module: plugin_scanner's scan of one module (the same bytes on
// standard output and standard error, the same statuses), which also tells
// its verdict on a descriptor of the caller's, where module code, unlike on
// standard error, writes nothing. Internal: plugin_scan_all runs it; hosts
// run plugin_scanner.
//
//   plugin_scan_module --verdict-fd N <path.vst3>
//   plugin_scan_module --verdict-protocol
#include "cli/scan_program.h"
#include "exit_status/exit_status.h"
#include "io/write_all.h"
#include "module_process/output.h"
#include "module_process/process_start.h"

#include <string>
#include <string_view>
#include <unistd.h>

namespace plugin_scanner {
namespace {

constexpr char kProgram[] = "plugin_scan_module";
constexpr std::string_view kUsage =
    "usage: plugin_scan_module --verdict-fd N <path.vst3> | --verdict-protocol\n";
// What a caller asks to tell this program from a scanner without the channel
// (which would take the argument for a path); the number counts the
// channel's versions.
constexpr std::string_view kProtocol = "plugin_scan_module verdict 1\n";

int print_protocol()
{
    if (const int error = io::write_all(STDOUT_FILENO, kProtocol)) {
        report_write_failure(kProgram, Stream::out, error);
        return kExitOutputFailed;
    }
    return kExitSuccess;
}

}  // namespace
}  // namespace plugin_scanner

int main(int argc, char** argv)
{
    using namespace plugin_scanner;
    start_module_process();

    if (argc == 2 && std::string_view(argv[1]) == "--verdict-protocol")
        return print_protocol();
    if (argc != 4 || std::string_view(argv[1]) != "--verdict-fd")
        return print_error(kProgram, kUsage, kExitUsage);
    // Before any module code runs.
    VerdictChannel verdict;
    if (!verdict.open(argv[2]))
        return refuse_verdict_fd(kProgram, argv[2]);
    // The scanner's check, its lines and statuses: the path stands where
    // plugin_scanner has it, as argument 1.
    char* scanner_arguments[] = {argv[0], argv[3], nullptr};
    if (const int status = check_arguments(kScannerProgram, kScannerUsage, 2, scanner_arguments))
        return status;
    scan_and_exit(argv[3], verdict);
}
