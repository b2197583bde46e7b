// SPDX-License-Identifier: GPL-3.0-or-later
// plugin_probe: loads one VST 3 module as plugin_scanner does, instantiates
// each of its audio classes, and prints everything a host records about the
// module as one line of JSON. With --verdict-fd it also tells, on that
// descriptor of the caller's, how far it has come and its verdict; with
// --parameters it lists each audio class's parameters too.
//
//   plugin_probe [--verdict-fd N] [--skip UID ...] [--parameters] [--] <path.vst3>
//   plugin_probe --help | --version
#include "probe/module_reader.h"

#include "command_line/option_table.h"
#include "description/description_json.h"
#include "exit_status/exit_status.h"
#include "io/write_all.h"
#include "module_process/answer.h"
#include "module_process/module_exit_guard.h"
#include "module_process/process_start.h"
#include "module_process/verdict_channel.h"

#include <vst3_gui/vst3_gui.h>

#include <algorithm>
#include <cctype>
#include <optional>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace probe {
namespace {

constexpr char kProgram[] = "plugin_probe";
constexpr std::string_view kUsage = "usage: plugin_probe [options] [--] <path.vst3>\n";

enum class Shown
{
    nothing,
    help,
    version,
};

struct CommandLine
{
    const char* verdict_fd = nullptr;   // --verdict-fd's number, as given
    ProbeChoices choices;               // --skip's uids, --parameters
    Shown shown = Shown::nothing;
    const char* path = nullptr;
};

// One option: how it is written and shown, and what it does to the command
// line with its value (null for a flag); false where the value will not do.
struct OptionRow
{
    command_line::Option form;
    bool (*apply)(CommandLine& line, const char* value);  // null for "--"
};

// A class uid as the description writes it: 32 hexadecimal digits, in
// uppercase; false for anything else.
bool class_uid(const char* text, std::string* uid)
{
    const std::string_view digits(text);
    const auto hex = [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; };
    if (digits.size() != 32 || !std::all_of(digits.begin(), digits.end(), hex))
        return false;
    uid->assign(digits);
    std::transform(uid->begin(), uid->end(), uid->begin(),
                   [](char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); });
    return true;
}

using command_line::Value;

// In the order of --help.
const OptionRow kOptions[] = {
    {{"--verdict-fd", 0, Value::number, "N",
      "tell on descriptor N (open, above 2) how far the probe has\n"
      "come and its verdict (plugin_probe(1))"},
     [](CommandLine& line, const char* number) {
         if (line.verdict_fd)
             return false;
         line.verdict_fd = number;
         return true;
     }},
    {{"--skip", 0, Value::number, "UID",
      "leave the audio class UID (32 hexadecimal digits) without\n"
      "an instance: its class fields and the audio_error\n"
      "\"skipped\"; repeatable"},
     [](CommandLine& line, const char* uid) {
         std::string skipped;
         if (!class_uid(uid, &skipped))
             return false;
         line.choices.skipped.push_back(std::move(skipped));
         return true;
     }},
    {{"--parameters", 0, Value::none, {}, "list each audio class's parameters too (parameter_list)"},
     [](CommandLine& line, const char*) {
         line.choices.parameter_list = true;
         return true;
     }},
    {{"--help", 0, Value::none, {}, "show this text"},
     [](CommandLine& line, const char*) {
         line.shown = Shown::help;
         return true;
     }},
    {{"--version", 0, Value::none, {}, "show the version"},
     [](CommandLine& line, const char*) {
         line.shown = Shown::version;
         return true;
     }},
    {{"--", 0, Value::none, {}, "the next argument is the path, even if it begins with a dash"}, nullptr},
};

std::string usage_text()
{
    return std::string(kUsage)
           + "\n"
             "Loads one VST 3 module as plugin_scanner does, instantiates each of its\n"
             "audio classes, and prints what a host records about the module as one\n"
             "line of JSON on standard output; module code's output goes to standard\n"
             "error.\n"
             "\n"
             "options:\n"
           + command_line::help_lines(kOptions, 18)
           + "\n"
             "Exit status: 0 when the line is written (whether or not the module could\n"
             "be loaded), 2 for a bad command line, 4 when module code called exit,\n"
             "101 when the line or a diagnostic could not be written.\n";
}

const OptionRow* find_option(std::string_view argument) noexcept
{
    for (const OptionRow& row : kOptions) {
        if (row.form.named(argument))
            return &row;
    }
    return nullptr;
}

// Options come first, each value as the next argument; the one argument
// after them, or after "--", is the path. A status to end with where the
// command line will not do (the line for it said), else 0.
int parse(int argc, char** argv, CommandLine* line)
{
    int i = 1;
    for (; i < argc && argv[i][0] == '-'; ++i) {
        const std::string_view argument = argv[i];
        if (argument == "--") {
            ++i;
            break;
        }
        const OptionRow* row = find_option(argument);
        if (!row || (row->form.takes_value() && i + 1 >= argc))
            return plugin_scanner::print_error(kProgram, kUsage, plugin_scanner::kExitUsage);
        if (!row->apply(*line, row->form.takes_value() ? argv[++i] : nullptr))
            return plugin_scanner::print_error(kProgram, kUsage, plugin_scanner::kExitUsage);
        // What is shown instead of a probe needs nothing else.
        if (line->shown != Shown::nothing)
            return 0;
    }
    if (argc - i > 1)
        return plugin_scanner::print_error(kProgram, kUsage, plugin_scanner::kExitUsage);
    char* path_arguments[] = {argv[0], i < argc ? argv[i] : nullptr, nullptr};
    if (const int status = plugin_scanner::check_arguments(kProgram, kUsage, i < argc ? 2 : 1, path_arguments))
        return status;
    line->path = argv[i];
    return 0;
}

// Describes the module and writes its line before the module is released,
// so that a module whose exit function ends the process leaves its
// description; the status to end with. "stage unload" is told once the
// line is out, and after the release "verdict described", or why the module
// could not be read (then the line, of the path alone, comes after it too).
int probe_and_answer(const CommandLine& line, const plugin_scanner::ModuleExitGuard& exit_guard,
                     plugin_scanner::StdoutShield& shield, const plugin_scanner::VerdictChannel& verdict)
{
    std::optional<int> answered;
    bool forked_copy = false;
    const ModuleProbe probe = describe_module(line.path, verdict, line.choices, [&](const ModuleProbe& read) {
        if (!plugin_scanner::back_from_module_code(exit_guard, shield)) {
            forked_copy = true;
            return;
        }
        answered = plugin_scanner::write_answer(kProgram, shield, description::line_text(read.description) + '\n',
                                                read.diagnostic_error);
        verdict.send("stage unload\n");
    });
    if (forked_copy || !plugin_scanner::back_from_module_code(exit_guard, shield))
        return plugin_scanner::kExitSuccess;
    if (answered) {
        verdict.send("verdict described\n");
        return *answered;
    }
    verdict.send(probe.reason == VST3_GUI_REASON_NONE
                     ? std::string("verdict described\n")
                     : plugin_scanner::failed_verdict(plugin_scanner::reason_word(probe.reason)));
    return plugin_scanner::write_answer(kProgram, shield, description::line_text(probe.description) + '\n',
                                        probe.diagnostic_error);
}

// Ends the process without exit handlers or static destructors: module code
// has run in this process, and nothing of it is to run again.
[[noreturn]] void probe_and_exit(const CommandLine& line, const plugin_scanner::VerdictChannel& verdict)
{
    // Both before any module code runs.
    plugin_scanner::ModuleExitGuard exit_guard(kProgram, line.path);
    plugin_scanner::StdoutShield shield;
    ::_exit(exit_guard.run([&] { return probe_and_answer(line, exit_guard, shield, verdict); }));
}

}  // namespace
}  // namespace probe

int main(int argc, char** argv)
{
    plugin_scanner::start_module_process();
    probe::CommandLine line;
    if (const int status = probe::parse(argc, argv, &line))
        return status;
    if (line.shown != probe::Shown::nothing) {
        const std::string text = line.shown == probe::Shown::help ? probe::usage_text()
                                                                  : std::string("plugin_probe " PLUGIN_PROBE_VERSION "\n");
        return io::write_all(STDOUT_FILENO, text) == 0 ? plugin_scanner::kExitSuccess
                                                       : plugin_scanner::kExitOutputFailed;
    }
    plugin_scanner::VerdictChannel verdict;
    // Before any module code runs.
    if (line.verdict_fd && !verdict.open(line.verdict_fd))
        return plugin_scanner::refuse_verdict_fd(probe::kProgram, line.verdict_fd);
    probe::probe_and_exit(line, verdict);
}
