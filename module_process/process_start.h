// SPDX-License-Identifier: GPL-3.0-or-later
// The check of the arguments of a program that runs one module's code, and
// its own lines on standard error.
#pragma once

#include <string_view>

namespace plugin_scanner {

// Writes `text` to standard error and gives `status`; when the write fails,
// says so and gives kExitOutputFailed.
int print_error(const char* program, std::string_view text, int status) noexcept;

// Checks the program name and argument 1: 0 when argument 1 is there and
// both are valid UTF-8. Otherwise the line for it is on stderr
// ("<program>: argument 0 is not valid UTF-8", or `usage` without argument 1)
// and the status to end with is returned (kExitOutputFailed, kExitUsage).
int check_arguments(const char* program, std::string_view usage, int argc, char** argv) noexcept;

}  // namespace plugin_scanner
