// SPDX-License-Identifier: GPL-3.0-or-later
// Turns module code that ends the process, by exit() or by ending the
// program's thread with pthread_exit(), into a failure that says so.
#pragma once

#include "io/thread_exit.h"

#include <sys/types.h>
#include <utility>

namespace plugin_scanner {

// While armed, a call of exit() or quick_exit() from anywhere but the
// program's own exit path (module code: its entry, factory, class queries,
// exit function, static constructors or destructors, or a thread of it)
// writes "<program>: module '<path>' ended the process by calling exit" to
// standard error and ends the process at once with kExitModuleExited.
// In a process that module code forked from the program nothing is added:
// the copy ends as the module has it end. One guard per process; `program`
// and `path` must outlive it.
class ModuleExitGuard
{
public:
    ModuleExitGuard(const char* program, const char* path) noexcept;
    ~ModuleExitGuard();
    ModuleExitGuard(const ModuleExitGuard&) = delete;
    ModuleExitGuard& operator=(const ModuleExitGuard&) = delete;

    // Runs `work` and gives back what it returns. Module code that ends the
    // calling thread meanwhile (pthread_exit: a forced unwind, which runs
    // every destructor on its way, this guard's included, and which every
    // handler must pass on) ends the process as exit() does, with the line
    // "<program>: module '<path>' ended the process by calling pthread_exit",
    // instead of ending the thread and then the process with status 0.
    template <typename Work>
    decltype(auto) run(Work&& work) const
    {
        try {
            return std::forward<Work>(work)();
        } catch (...) {
            if (io::is_thread_exit())
                end_for_thread_exit();  // returns only when disarmed or in a forked copy
            throw;
        }
    }

    // Lets the program itself end the process through exit().
    void disarm() noexcept;

    // Whether this is the process that armed the guard, not a copy that
    // module code forked from it.
    bool in_scanner_process() const noexcept;

private:
    void end_for_thread_exit() const noexcept;
};

}  // namespace plugin_scanner
