// SPDX-License-Identifier: GPL-3.0-or-later
// The answer of a program that runs one module's code: its standard output
// kept from module code from the start, and its one line written there once
// module code is done.
#pragma once

#include "io/unique_fd.h"
#include "module_process/module_exit_guard.h"

#include <string_view>
#include <sys/types.h>

namespace plugin_scanner {

// From construction on, descriptor 1 refers to standard error for the rest
// of the process, so that whatever module code writes to "stdout" (a thread
// of it included, at any time) lands among the diagnostics. The stdout the
// process started with is kept in a descriptor of its own, numbered above
// those a module is handed, and the report is written there.
class StdoutShield
{
public:
    StdoutShield() noexcept;
    StdoutShield(const StdoutShield&) = delete;
    StdoutShield& operator=(const StdoutShield&) = delete;

    // Hands what module code left in stdio's stdout buffer to descriptor 1
    // (standard error); a failure to write it is the module's, not ours.
    void flush_module_output() noexcept;

    // Writes all of `bytes` to the saved stdout. Returns 0 or the errno of
    // the failure; EBADF when stdout was closed at start or module code has
    // closed or replaced the saved descriptor.
    int write(std::string_view bytes) const noexcept;

private:
    io::UniqueFd saved_stdout_;
    dev_t device_ = 0;  // identity of the open file behind saved_stdout_
    ino_t inode_ = 0;
};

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
