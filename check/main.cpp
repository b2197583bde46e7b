// SPDX-License-Identifier: GPL-3.0-or-later
// plugin_check: loads one VST 3 module as plugin_scanner does, instantiates
// each audio class as plugin_probe does, puts it through the checks of
// check/checks/checks.h and prints the results as one line of JSON. With
// --verdict-fd it tells, on that descriptor of the caller's, which check
// it is in, so that a caller whose run crashed or hung knows where.
//
//   plugin_check [--verdict-fd N] [--skip-check UID:CHECK ...] [--] <path.vst3>
#include "check/module_check.h"
#include "check/options.h"

#include "exit_status/exit_status.h"
#include "module_process/answer.h"
#include "module_process/module_exit_guard.h"
#include "module_process/output.h"
#include "module_process/process_start.h"
#include "module_process/verdict_channel.h"

#include <vst3_gui/vst3_gui.h>

#include <string>
#include <unistd.h>

#ifndef PLUGIN_CHECK_VERSION
#define PLUGIN_CHECK_VERSION "unknown"
#endif

namespace check {
namespace {

constexpr char kProgram[] = "plugin_check";

// Checks the module and writes its line; the status to end with. Once the
// module is released, before the line: "verdict checked", or why the module
// could not be read.
int check_and_answer(const Options& options, const plugin_scanner::ModuleExitGuard& exit_guard,
                     plugin_scanner::StdoutShield& shield, const plugin_scanner::VerdictChannel& verdict)
{
    const ModuleReport report = check_module(options.path, options.skipped, verdict);
    if (!plugin_scanner::back_from_module_code(exit_guard, shield))
        return plugin_scanner::kExitSuccess;
    const std::string line = report_line(report) + '\n';
    verdict.send(report.reason == VST3_GUI_REASON_NONE
                     ? std::string("verdict checked\n")
                     : plugin_scanner::failed_verdict(plugin_scanner::reason_word(report.reason)));
    return plugin_scanner::write_answer(kProgram, shield, line, report.diagnostic_error);
}

// Ends the process without exit handlers or static destructors: module code
// has run in this process, and nothing of it is to run again.
[[noreturn]] void check_and_exit(const Options& options, const plugin_scanner::VerdictChannel& verdict)
{
    // Both before any module code runs.
    plugin_scanner::ModuleExitGuard exit_guard(kProgram, options.path.c_str());
    plugin_scanner::StdoutShield shield;
    ::_exit(exit_guard.run([&] { return check_and_answer(options, exit_guard, shield, verdict); }));
}

int print_text(std::string_view text)
{
    for (size_t written = 0; written < text.size();) {
        const ssize_t result = ::write(1, text.data() + written, text.size() - written);
        if (result < 0) {
            plugin_scanner::report_write_failure(kProgram, plugin_scanner::Stream::out, errno);
            return plugin_scanner::kExitOutputFailed;
        }
        written += static_cast<size_t>(result);
    }
    return plugin_scanner::kExitSuccess;
}

}  // namespace
}  // namespace check

int main(int argc, char** argv)
{
    plugin_scanner::start_module_process();
    check::Options options;
    try {
        options = check::parse_options(argc, argv);
    } catch (const check::UsageError& error) {
        return plugin_scanner::print_error(
            check::kProgram,
            std::string(check::kProgram) + ": " + error.what() + "\n" + std::string(check::usage_line()) + "\n",
            plugin_scanner::kExitUsage);
    }
    if (options.action == check::Options::Action::help)
        return check::print_text(check::help_text());
    if (options.action == check::Options::Action::version)
        return check::print_text("plugin_check " PLUGIN_CHECK_VERSION "\n");
    plugin_scanner::VerdictChannel verdict;
    // Before any module code runs.
    if (options.verdict_fd && !verdict.open(options.verdict_fd->c_str()))
        return plugin_scanner::refuse_verdict_fd(check::kProgram, options.verdict_fd->c_str());
    check::check_and_exit(options, verdict);
}
