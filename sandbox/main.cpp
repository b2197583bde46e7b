// SPDX-License-Identifier: GPL-3.0-or-later
// plugin_sandbox: runs one program where nothing that it starts outlives it
// (a PID namespace of its own, with a private /proc), and ends as the program
// ended: its exit status, or a death by the same signal. It writes nothing
// but its own one-line failures.
#include "command_line/option_table.h"
#include "exit_status/exit_status.h"
#include "io/write_all.h"
#include "sandbox/contained_run.h"
#include "sandbox/hand_on_end.h"
#include "sandbox/namespaces.h"
#include "sandbox/program.h"
#include "sandbox/start_report.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>
#include <fcntl.h>
#include <unistd.h>

namespace sandbox {
namespace {

// What the command line asks to be shown instead of a run.
enum class Shown
{
    nothing,
    help,
    version,
};

struct CommandLine
{
    bool fallback = false;
    int report_fd = -1;
    bool sandboxed = false;  // --sandbox
    SandboxRequest sandbox;
    char** program = nullptr;  // the program's argv; null when not given
    Shown shown = Shown::nothing;
};

// A descriptor that we hold, made close-on-exec so that the program does
// not get it.
bool apply_report_fd(CommandLine& line, const char* text)
{
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || value < 3 || value > INT_MAX
        || ::fcntl(static_cast<int>(value), F_SETFD, FD_CLOEXEC) != 0) {
        char message[256];
        std::snprintf(message, sizeof message, "--report-fd wants an open descriptor above 2, not '%.64s'", text);
        print_failure(message);
        return false;
    }
    line.report_fd = static_cast<int>(value);
    return true;
}

// A descriptor of the caller's that the program is to keep, under the
// sandbox too: one that is open, above 2.
bool apply_passed_fd(CommandLine& line, const char* text)
{
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || value < 3 || value > INT_MAX || ::fcntl(static_cast<int>(value), F_GETFD) < 0) {
        char message[256];
        std::snprintf(message, sizeof message, "--pass-fd wants an open descriptor above 2, not '%.64s'", text);
        print_failure(message);
        return false;
    }
    line.sandbox.passed_fds.push_back(static_cast<int>(value));
    return true;
}

// A path that the scan may read besides: one that is there, and not the
// whole file system, which would leave the root nothing to hold back.
bool apply_readable(CommandLine& line, const char* text)
{
    char message[900];
    char real[PATH_MAX];
    if (!::realpath(text, real)) {
        std::snprintf(message, sizeof message, "--sandbox-read: cannot read '%.700s': %s", text, std::strerror(errno));
        print_failure(message);
        return false;
    }
    if (std::strcmp(real, "/") == 0) {
        std::snprintf(message, sizeof message,
                      "--sandbox-read: '%.700s' is the whole file system, which the sandbox exists to hold back", text);
        print_failure(message);
        return false;
    }
    line.sandbox.readable.emplace_back(text);
    return true;
}

// One option: how it is written and shown, and what it does to the command
// line with its value (null for a flag); false once it has said why the
// value will not do.
struct OptionRow
{
    command_line::Option form;
    bool (*apply)(CommandLine& line, const char* value);  // null for "--"
};

using command_line::Value;

// In the order of --help.
constexpr OptionRow kOptions[] = {
    {{"--fallback", 0, Value::none, {},
      "where no namespace can be had, run PROGRAM uncontained\n"
      "(one line on standard error says so)"},
     [](CommandLine& line, const char*) {
         line.fallback = true;
         return true;
     }},
    {{"--sandbox", 0, Value::folder, "BUNDLE",
      "run PROGRAM, a scan of BUNDLE, in the scan sandbox too\n"
      "(docs/sandbox.md): in a root of its own that holds only\n"
      "BUNDLE, PROGRAM and the system's files, read-only, and a\n"
      "private folder to write; it reaches no network, socket\n"
      "or process outside, and gets descriptors 0 to 2 only\n"
      "(and those of --pass-fd)"},
     [](CommandLine& line, const char* bundle) {
         line.sandboxed = true;
         line.sandbox.bundle = bundle;
         return true;
     }},
    {{"--sandbox-read", 0, Value::file, "PATH",
      "with --sandbox, let the scan read PATH too (a file\n"
      "or folder, bound read-only); repeatable"},
     apply_readable},
    {{"--pass-fd", 0, Value::number, "N",
      "with --sandbox, let PROGRAM have descriptor N too (open,\n"
      "above 2, not the report descriptor); repeatable; without\n"
      "--sandbox every descriptor passes anyway"},
     apply_passed_fd},
    {{"--report-fd", 0, Value::number, "N",
      "also tell on descriptor N that PROGRAM runs, or a failure\n"
      "of its own before it did, and with --sandbox what the\n"
      "sandbox refused it (for plugin_scan_all; PROGRAM never\n"
      "gets N)"},
     apply_report_fd},
    {{"--help", 'h', Value::none, {}, "show this text"},
     [](CommandLine& line, const char*) {
         line.shown = Shown::help;
         return true;
     }},
    {{"--version", 0, Value::none, {}, "show the version"},
     [](CommandLine& line, const char*) {
         line.shown = Shown::version;
         return true;
     }},
    {{"--", 0, Value::none, {}, "the next argument is PROGRAM, even if it begins with a dash"}, nullptr},
};

std::string usage_text()
{
    return "usage: plugin_sandbox [options] [--] PROGRAM [ARG ...]\n"
           "\n"
           "Runs PROGRAM in a PID namespace of its own with a private /proc, so that\n"
           "nothing it starts outlives it, and ends as PROGRAM ended: with its exit\n"
           "status, or killed by the same signal. Standard input, output and error are\n"
           "PROGRAM's.\n"
           "\n"
           "options:\n"
           + command_line::help_lines(kOptions, 18)
           + "\n"
             "Exit status: PROGRAM's; 125 when PROGRAM cannot be contained (without\n"
             "--fallback) or for a bad command line, 126 when PROGRAM cannot be run,\n"
             "127 when it is not found.\n";
}

const OptionRow* find_option(std::string_view argument) noexcept
{
    for (const OptionRow& row : kOptions) {
        if (row.form.named(argument))
            return &row;
    }
    return nullptr;
}

// Options come first, each value as the next argument; the first argument
// that is not one, or the one after "--", is the program.
bool parse(int argc, char** argv, CommandLine* line)
{
    int i = 1;
    for (; i < argc && argv[i][0] == '-'; ++i) {
        const std::string_view argument = argv[i];
        if (argument == "--") {
            ++i;
            break;
        }
        const OptionRow* row = find_option(argument);
        // An option that is missing its value is not known either.
        if (!row || (row->form.takes_value() && i + 1 >= argc)) {
            char message[256];
            std::snprintf(message, sizeof message, "unknown option '%.64s'; see plugin_sandbox --help", argv[i]);
            print_failure(message);
            return false;
        }
        if (!row->apply(*line, row->form.takes_value() ? argv[++i] : nullptr))
            return false;
        // What is shown instead of a run needs nothing else.
        if (line->shown != Shown::nothing)
            return true;
    }
    if (i >= argc) {
        print_failure("no program given; usage: plugin_sandbox [options] [--] PROGRAM [ARG ...]");
        return false;
    }
    if (!line->sandbox.readable.empty() && !line->sandboxed) {
        print_failure("--sandbox-read is for a scan in the sandbox: give --sandbox BUNDLE too");
        return false;
    }
    std::vector<int>& passed = line->sandbox.passed_fds;
    if (std::find(passed.begin(), passed.end(), line->report_fd) != passed.end()) {
        char message[256];
        std::snprintf(message, sizeof message, "--pass-fd %d is the report descriptor, which the program never gets",
                      line->report_fd);
        print_failure(message);
        return false;
    }
    std::sort(passed.begin(), passed.end());
    passed.erase(std::unique(passed.begin(), passed.end()), passed.end());
    line->program = argv + i;
    return true;
}

int run(int argc, char** argv)
{
    CommandLine line;
    if (!parse(argc, argv, &line))
        return kExitOwnFailure;
    if (line.shown != Shown::nothing) {
        const std::string text =
            line.shown == Shown::help ? usage_text() : std::string("plugin_sandbox " PLUGIN_SANDBOX_VERSION "\n");
        return io::write_all(STDOUT_FILENO, text) == 0 ? 0 : kExitOwnFailure;
    }

    char message[900];
    if (const int error = enter_namespaces()) {
        std::snprintf(message, sizeof message, "no namespaces to contain '%.700s': %s%s", line.program[0],
                      std::strerror(error), line.fallback ? "; running it uncontained" : "");
        print_failure(message);
        if (!line.fallback) {
            send_start_record(line.report_fd, error);
            return kExitOwnFailure;
        }
        exec_program(line.program, line.report_fd);
    }
    const ContainedEnd end = run_contained(line.program, line.sandboxed ? &line.sandbox : nullptr, line.report_fd);
    switch (end.failed) {
    case ContainedEnd::Step::none:
        hand_on_end(end.wait_status);
    case ContainedEnd::Step::exec:
        fail_to_run(line.program[0], end.error, line.report_fd);
    case ContainedEnd::Step::start:
    case ContainedEnd::Step::mount_proc:
    case ContainedEnd::Step::prepare_policy:
    case ContainedEnd::Step::wait:
        break;
    }
    const char* const format = end.failed == ContainedEnd::Step::start
                                   ? "cannot start the namespace's processes for '%.700s': %s"
                               : end.failed == ContainedEnd::Step::mount_proc
                                   ? "cannot mount a private /proc for '%.700s': %s"
                               : end.failed == ContainedEnd::Step::prepare_policy
                                   ? "cannot prepare the sandbox of '%.700s': %s"
                                   : "cannot wait for '%.700s': %s";
    std::snprintf(message, sizeof message, format, line.program[0], std::strerror(end.error));
    print_failure(message);
    send_start_record(line.report_fd, end.error);
    return kExitOwnFailure;
}

}  // namespace
}  // namespace sandbox

int main(int argc, char** argv)
{
    // Ended at once, as a death by signal is handed on: in a PID namespace
    // whose first process is gone no process can be started, and nothing
    // may run at exit that would (the leak check of the sanitizer builds
    // does). Everything was written with write(2), unbuffered.
    ::_exit(sandbox::run(argc, argv));
}
