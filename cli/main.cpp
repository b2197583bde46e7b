// SPDX-License-Identifier: GPL-3.0-or-later
// plugin_scanner: lists the installed VST 3 module bundles, or scans one
// module and prints its audio processor classes as one line of JSON.
//
//   plugin_scanner --list
//   plugin_scanner <path.vst3>
#include "cli/scan_program.h"
#include "module_process/process_start.h"

#include <string>
#include <string_view>

int main(int argc, char** argv)
{
    using namespace plugin_scanner;
    start_module_process();

    if (const int status = check_arguments(kScannerProgram, kScannerUsage, argc, argv))
        return status;
    const std::string_view argument = argv[1];
    if (argument == "--list")
        return list_modules();
    scan_and_exit(std::string(argument), VerdictChannel());
}
