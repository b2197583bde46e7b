// SPDX-License-Identifier: GPL-3.0-or-later
// The start of a program that runs one module's code: its standard streams
// made safe to write to, the check of its arguments, and its own lines on
// standard error.
#pragma once

#include <string_view>

namespace plugin_scanner {

// The program's first step: each closed standard descriptor filled
// (io::fill_closed_standard_descriptors, where a closed stderr still fails
// to be written to), and the write signals ignored.
void start_module_process() noexcept;

// Ignores SIGPIPE (the reader of a pipe or socket is gone) and SIGXFSZ (the
// file-size limit is reached), so that such a write fails with EPIPE or
// EFBIG, which the program reports, instead of killing the process. Called
// at start and again after module code has run: a module may have set
// either back to its default, or lowered the limit.
void ignore_write_signals() noexcept;

// Writes `text` to standard error and gives `status`; when the write fails,
// says so and gives kExitOutputFailed.
int print_error(const char* program, std::string_view text, int status) noexcept;

// Checks the program name and argument 1: 0 when argument 1 is there and
// both are valid UTF-8. Otherwise the line for it is on stderr
// ("<program>: argument 0 is not valid UTF-8", or `usage` without argument 1)
// and the status to end with is returned (kExitOutputFailed, kExitUsage).
int check_arguments(const char* program, std::string_view usage, int argc, char** argv) noexcept;

}  // namespace plugin_scanner
