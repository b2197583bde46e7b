// SPDX-License-Identifier: GPL-3.0-or-later
#include "check/options.h"

#include "check/checks/checks.h"

#include "command_line/option_table.h"
#include "text/utf8.h"

#include <algorithm>
#include <cctype>
#include <string_view>

namespace check {
namespace {

using command_line::Option;
using command_line::Value;

// Turns the command line into Options, or throws UsageError with the line to say. kRows ties each
// option's spelling and help to an Id; parse_options looks arguments up there and switches on the
// Id, while help_text prints the same rows, so a new option needs both a row and a case. A
// --skip-check value must pass check_skip before its uid is put in uppercase and joins the skipped
// set. An argument that is no option becomes the path, and exactly one is needed unless help or
// version is asked for.
enum class Id
{
    verdict_fd,
    skip_check,
    help,
    version,
    end,
};

struct Row
{
    Id id;
    Option form;
};

constexpr Row kRows[] = {
    {Id::verdict_fd, {"--verdict-fd", 0, Value::number, "N", "tell the stages and the verdict on descriptor N"}},
    {Id::skip_check, {"--skip-check", 0, Value::word, "UID:CHECK",
                      "report CHECK of the class UID as skipped instead of running it\n(CHECK may be cost; as often as wanted)"}},
    {Id::help, {"--help", 0, Value::none, {}, "show this help"}},
    {Id::version, {"--version", 0, Value::none, {}, "show the version"}},
    {Id::end, {"--", 0, Value::none, {}, "end of the options"}},
};

constexpr std::string_view kUsage = "usage: plugin_check [--verdict-fd N] [--skip-check UID:CHECK ...] [--] <path.vst3>";

bool is_check_name(std::string_view name)
{
    // The cost step is tested by its own constant beside kChecks, so it can be skipped like a
    // check. The match is exact, case included.
    return name == kCostStep || std::any_of(std::begin(kChecks), std::end(kChecks),
                                            [&](const Check& check) { return check.name == name; });
}

// "UID:CHECK": 32 hexadecimal digits and a check's name.
void check_skip(std::string_view value)
{
    const size_t colon = value.find(':');
    const std::string_view uid = value.substr(0, colon);
    // Without a colon find gives npos, which is not 32 either, so this test also refuses a missing
    // colon. Past it the value has at least 33 characters, which substr(colon + 1) below and the
    // caller's change of the first 32 rely on.
    if (colon != 32 || !std::all_of(uid.begin(), uid.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); }))
        throw UsageError("--skip-check wants UID:CHECK with a class's 32 hexadecimal digits, not '" +
                         textlib::to_utf8_lossy(value) + "'");
    if (!is_check_name(value.substr(colon + 1)))
        throw UsageError("--skip-check: no check is named '" + textlib::to_utf8_lossy(value.substr(colon + 1)) + "'");
}

}  // namespace

Options parse_options(int argc, const char* const* argv)
{
    Options options;
    std::optional<std::string> path;
    bool options_ended = false;
    for (int index = 1; index < argc; ++index) {
        const std::string_view argument = argv[index];
        if (!textlib::is_valid_utf8(argument))
            throw UsageError("argument " + std::to_string(index) + " is not valid UTF-8");
        const auto row = std::find_if(std::begin(kRows), std::end(kRows),
                                      [&](const Row& row) { return row.form.named(argument) || (row.id == Id::end && argument == "--"); });
        // After "--" even "--help" is taken as a path. A lone "-" is one too, as the test for an
        // unknown option wants more than one character.
        if (options_ended || row == std::end(kRows)) {
            if (!options_ended && argument.size() > 1 && argument[0] == '-')
                throw UsageError("unknown option '" + std::string(argument) + "'");
            if (path)
                throw UsageError("one module at a time: '" + std::string(argument) + "' after '" + *path + "'");
            path = std::string(argument);
            continue;
        }
        std::string value;
        if (row->form.takes_value()) {
            // The next argument is the value whatever it looks like: "--skip-check --help" hands
            // "--help" to check_skip, which refuses it.
            if (++index == argc)
                throw UsageError(std::string(row->form.long_name) + " wants a value");
            value = argv[index];
            if (!textlib::is_valid_utf8(value))
                throw UsageError("argument " + std::to_string(index) + " is not valid UTF-8");
        }
        switch (row->id) {
        case Id::verdict_fd:
            if (options.verdict_fd)
                throw UsageError("--verdict-fd is given twice");
            options.verdict_fd = value;
            break;
        case Id::skip_check:
            check_skip(value);
            // The report writes a uid in uppercase; a caller may not.
            std::transform(value.begin(), value.begin() + 32, value.begin(),
                           [](char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); });
            // The check's name keeps its case; a pair given twice is held once.
            options.skipped.insert(value);
            break;
        // Returns at once: nothing after --help is read and no path is needed, but a wrong
        // argument before it has already thrown.
        case Id::help: options.action = Options::Action::help; return options;
        case Id::version: options.action = Options::Action::version; return options;
        case Id::end: options_ended = true; break;
        }
    }
    if (!path)
        throw UsageError("no module given");
    options.path = *path;
    return options;
}

std::string help_text()
{
    std::string text = std::string(kUsage) +
                       "\nChecks each audio class of one VST 3 module and prints the results as one JSON line.\n\n";
    text += command_line::help_lines(kRows, 28);
    text += "\nChecks, in order:";
    for (const Check& check : kChecks)
        text += " " + std::string(check.name);
    text += "\nSee plugin_check(1) for what each one checks.\n";
    return text;
}

std::string_view usage_line()
{
    return kUsage;
}

}  // namespace check
