// SPDX-License-Identifier: GPL-3.0-or-later
// plugin_sandbox's one-line failures, and running the program uncontained.
#pragma once

#include <string>
#include <string_view>

namespace sandbox {

// "plugin_sandbox: <message>" on standard error, as far as it can be written.
void print_failure(std::string_view message) noexcept;

// Says that the program `name` could not be run and why (`error`), also
// through `report_fd` (send_start_record), and ends with kExitNotFound or
// kExitCannotRun.
[[noreturn]] void fail_to_run(const char* name, int error, int report_fd) noexcept;

// Runs `argv[0]` with `argv` and `environment` in this process, looked up in
// PATH (else /bin:/usr/bin) when it has no slash, as execvp does, but never
// handing a file that is no program to a shell. Returns only when that
// fails: the errno value. Safe between clone and exec: no allocation.
int exec_file(char* const* argv, char* const* environment) noexcept;

// The file that exec_file would run for `name`: `name` itself when it has a
// slash, else the first executable file of that name in PATH; empty when
// there is none.
std::string program_path(const char* name);

// exec_file, and fail_to_run when that fails.
[[noreturn]] void exec_program(char* const* argv, int report_fd) noexcept;

}  // namespace sandbox
