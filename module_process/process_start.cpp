// SPDX-License-Identifier: GPL-3.0-or-later
#include "module_process/process_start.h"

#include "exit_status/exit_status.h"
#include "io/standard_descriptors.h"
#include "module_process/output.h"
#include "text/utf8.h"

#include <csignal>
#include <string>

namespace plugin_scanner {
namespace {

// Readies the process's standard streams and signals, then checks the arguments and turns the
// outcome into an exit status. The rejection lines and the usage text both go out through
// print_error, where a failed write replaces the intended status with kExitOutputFailed.
// start_module_process has to run first: with SIGPIPE ignored, a write to a broken pipe comes back
// as an errno that can be reported.
int reject_argument(const char* program, int index) noexcept
{
    try {
        const std::string line =
            std::string(program) + ": argument " + (index == 0 ? "0" : "1") + " is not valid UTF-8\n";
        return print_error(program, line, kExitOutputFailed);
    } catch (...) {
        return kExitOutputFailed;
    }
}

}  // namespace

void start_module_process() noexcept
{
    io::fill_closed_standard_descriptors(io::ClosedStderr::fails);
    ignore_write_signals();
}

void ignore_write_signals() noexcept
{
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
}

int print_error(const char* program, std::string_view text, int status) noexcept
{
    if (const int error = write_stderr(text)) {
        report_write_failure(program, Stream::err, error);
        return kExitOutputFailed;
    }
    return status;
}

int check_arguments(const char* program, std::string_view usage, int argc, char** argv) noexcept
{
    // With argc 0 there is no program name to test, and the next check answers with the usage
    // text.
    if (argc > 0 && !textlib::is_valid_utf8(argv[0]))
        return reject_argument(program, 0);
    if (argc < 2)
        return print_error(program, usage, kExitUsage);
    if (!textlib::is_valid_utf8(argv[1]))
        return reject_argument(program, 1);
    return kExitSuccess;
}

}  // namespace plugin_scanner
