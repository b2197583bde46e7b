// SPDX-License-Identifier: GPL-3.0-or-later
// Turns an exit() called by module code into a failure that says so.
#pragma once

#include <sys/types.h>

namespace plugin_scanner {

// While armed, a call of exit() or quick_exit() from anywhere but the
// scanner's own exit path (module code: its entry, factory, class queries,
// exit function, static constructors or destructors, or a thread of it)
// writes "plugin_scanner: module '<path>' ended the process by calling exit"
// to standard error and ends the process at once with kExitModuleExited.
// In a process that module code forked from the scanner nothing is added:
// the copy ends as the module has it end. One guard per process; `path`
// must outlive it.
class ModuleExitGuard
{
public:
    explicit ModuleExitGuard(const char* path) noexcept;
    ~ModuleExitGuard();
    ModuleExitGuard(const ModuleExitGuard&) = delete;
    ModuleExitGuard& operator=(const ModuleExitGuard&) = delete;

    // Lets the scanner itself end the process through exit().
    void disarm() noexcept;

    // Whether this is the process that armed the guard, not a copy that
    // module code forked from it.
    bool in_scanner_process() const noexcept;
};

}  // namespace plugin_scanner
