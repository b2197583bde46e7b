// SPDX-License-Identifier: GPL-3.0-or-later
// plugin_probe: loads one VST 3 module as plugin_scanner does, instantiates
// each of its audio classes, and prints everything a host records about the
// module as one line of JSON. With --verdict-fd it also tells, on that
// descriptor of the caller's, how far it has come and its verdict; with
// --parameters it lists each audio class's parameters too.
//
//   plugin_probe [--parameters] <path.vst3>
//   plugin_probe [--parameters] --verdict-fd N <path.vst3>
#include "probe/module_reader.h"

#include "description/description_json.h"

#include "exit_status/exit_status.h"
#include "module_process/answer.h"
#include "module_process/module_exit_guard.h"
#include "module_process/process_start.h"
#include "module_process/verdict_channel.h"

#include <vst3_gui/vst3_gui.h>

#include <string>
#include <string_view>
#include <unistd.h>

namespace probe {
namespace {

constexpr char kProgram[] = "plugin_probe";
constexpr std::string_view kUsage = "usage: plugin_probe [--parameters] [--verdict-fd N] <path.vst3>\n";

// Describes the module and writes its line; the status to end with. Once
// the module is released, before the line: "verdict described", or why the
// module could not be read.
int probe_and_answer(const std::string& path, bool parameters, const plugin_scanner::ModuleExitGuard& exit_guard,
                     plugin_scanner::StdoutShield& shield, const plugin_scanner::VerdictChannel& verdict)
{
    const ModuleProbe probe = describe_module(path, verdict, parameters);
    if (!plugin_scanner::back_from_module_code(exit_guard, shield))
        return plugin_scanner::kExitSuccess;
    const std::string line = description::line_text(probe.description) + '\n';
    verdict.send(probe.reason == VST3_GUI_REASON_NONE
                     ? std::string("verdict described\n")
                     : plugin_scanner::failed_verdict(plugin_scanner::reason_word(probe.reason)));
    return plugin_scanner::write_answer(kProgram, shield, line, probe.diagnostic_error);
}

// Ends the process without exit handlers or static destructors: module code
// has run in this process, and nothing of it is to run again.
[[noreturn]] void probe_and_exit(const std::string& path, bool parameters,
                                 const plugin_scanner::VerdictChannel& verdict)
{
    // Both before any module code runs.
    plugin_scanner::ModuleExitGuard exit_guard(kProgram, path.c_str());
    plugin_scanner::StdoutShield shield;
    ::_exit(exit_guard.run([&] { return probe_and_answer(path, parameters, exit_guard, shield, verdict); }));
}

}  // namespace
}  // namespace probe

int main(int argc, char** argv)
{
    plugin_scanner::start_module_process();
    // --parameters comes first; the rest is read as without it.
    const bool parameters = argc > 1 && std::string_view(argv[1]) == "--parameters";
    if (parameters) {
        argv[1] = argv[0];
        ++argv;
        --argc;
    }
    // The path form looks at its first argument only, as it always has.
    plugin_scanner::VerdictChannel verdict;
    if (argc > 1 && std::string_view(argv[1]) == "--verdict-fd") {
        if (argc != 4)
            return plugin_scanner::print_error(probe::kProgram, probe::kUsage, plugin_scanner::kExitUsage);
        // Before any module code runs.
        if (!verdict.open(argv[2]))
            return plugin_scanner::refuse_verdict_fd(probe::kProgram, argv[2]);
        char* probe_arguments[] = {argv[0], argv[3], nullptr};
        if (const int status = plugin_scanner::check_arguments(probe::kProgram, probe::kUsage, 2, probe_arguments))
            return status;
        probe::probe_and_exit(argv[3], parameters, verdict);
    }
    if (const int status = plugin_scanner::check_arguments(probe::kProgram, probe::kUsage, argc, argv))
        return status;
    probe::probe_and_exit(argv[1], parameters, verdict);
}
