// SPDX-License-Identifier: GPL-3.0-or-later
// Keeps a loaded module's own output off the report's stream.
#pragma once

#include "io/unique_fd.h"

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

}  // namespace plugin_scanner
