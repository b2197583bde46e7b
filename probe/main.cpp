// SPDX-License-Identifier: GPL-3.0-or-later
// plugin_probe: loads one VST 3 module as plugin_scanner does, instantiates
// each of its audio classes, and prints everything a host records about the
// module as one line of JSON.
//
//   plugin_probe <path.vst3>
#include "probe/description_json.h"
#include "probe/module_reader.h"

#include "io/standard_descriptors.h"
#include "module_process/answer.h"
#include "module_process/exit_status.h"
#include "module_process/module_exit_guard.h"
#include "module_process/process_start.h"
#include "module_process/stdout_shield.h"
#include "module_process/write_signals.h"

#include <string>
#include <string_view>
#include <unistd.h>

namespace probe {
namespace {

constexpr char kProgram[] = "plugin_probe";
constexpr std::string_view kUsage = "usage: plugin_probe <path.vst3>\n";

// Describes the module and writes its line; the status to end with.
int probe_and_answer(const std::string& path, const plugin_scanner::ModuleExitGuard& exit_guard,
                     plugin_scanner::StdoutShield& shield)
{
    const ModuleProbe probe = describe_module(path);
    if (!plugin_scanner::back_from_module_code(exit_guard, shield))
        return plugin_scanner::kExitSuccess;
    const std::string line = description_json(probe.description) + '\n';
    return plugin_scanner::write_answer(kProgram, shield, line, probe.diagnostic_error);
}

// Ends the process without exit handlers or static destructors: module code
// has run in this process, and nothing of it is to run again.
[[noreturn]] void probe_and_exit(const std::string& path)
{
    // Both before any module code runs.
    plugin_scanner::ModuleExitGuard exit_guard(kProgram, path.c_str());
    plugin_scanner::StdoutShield shield;
    ::_exit(exit_guard.run([&] { return probe_and_answer(path, exit_guard, shield); }));
}

}  // namespace
}  // namespace probe

int main(int argc, char** argv)
{
    io::fill_closed_standard_descriptors(io::ClosedStderr::fails);
    plugin_scanner::ignore_write_signals();
    if (const int status = plugin_scanner::check_arguments(probe::kProgram, probe::kUsage, argc, argv))
        return status;
    probe::probe_and_exit(argv[1]);
}
