// SPDX-License-Identifier: GPL-3.0-or-later
// The end of a program that ran one module's code: back in its own state,
// its one line written.
#pragma once

#include "module_process/module_exit_guard.h"
#include "module_process/stdout_shield.h"

#include <string_view>

namespace plugin_scanner {

// Called when module code has returned. False in a copy that module code
// forked (the program's own process answers: the copy ends with 0); else
// sets the program's write signals again and hands what the module left in
// stdio's stdout buffer to standard error, and gives true.
bool back_from_module_code(const ModuleExitGuard& exit_guard, StdoutShield& shield) noexcept;

// Writes `line` to the saved stdout; the status to end with: 0, or
// kExitOutputFailed after saying which stream failed, the line's or, for
// `diagnostic_error` (the errno of an earlier line to stderr; 0: none),
// stderr.
int write_answer(const char* program, const StdoutShield& shield, std::string_view line,
                 int diagnostic_error) noexcept;

}  // namespace plugin_scanner
