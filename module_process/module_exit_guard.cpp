// SPDX-License-Identifier: GPL-3.0-or-later
#include "module_process/module_exit_guard.h"

#include "exit_status/exit_status.h"
#include "module_process/output.h"

#include <atomic>
#include <cstdlib>
#include <exception>
#include <string>
#include <unistd.h>

namespace plugin_scanner {
namespace {

// What the exit handlers need, which is all they can be given: the program's
// name and the module's path while the guard is armed (null otherwise), and
// the process that armed it.
std::atomic<const char*> g_program{nullptr};
std::atomic<const char*> g_armed_path{nullptr};
std::atomic<pid_t> g_scanner_pid{0};

// Ends the process with kExitModuleExited and a line saying that the module
// did it by `how`, when the guard is armed and this is the process that
// armed it; returns otherwise.
void end_if_armed(const char* how) noexcept
{
    const char* path = g_armed_path.load();
    if (!path || ::getpid() != g_scanner_pid.load())
        return;
    try {
        write_stderr(std::string(g_program.load()) + ": module '" + path + "' ended the process by calling " + how +
                     "\n");
    } catch (const std::exception&) {
        // No memory for the line: the status still tells.
    }
    ::_exit(kExitModuleExited);
}

void end_if_module_exits() noexcept
{
    end_if_armed("exit");
}

}  // namespace

ModuleExitGuard::ModuleExitGuard(const char* program, const char* path) noexcept
{
    g_scanner_pid = ::getpid();
    g_program = program;
    g_armed_path = path;
    // Registered before any module code runs, so they run after every
    // handler of the module's and before stdio's buffers are flushed.
    std::atexit(end_if_module_exits);
    std::at_quick_exit(end_if_module_exits);
}

ModuleExitGuard::~ModuleExitGuard()
{
    disarm();
}

void ModuleExitGuard::disarm() noexcept
{
    g_armed_path = nullptr;
}

bool ModuleExitGuard::in_scanner_process() const noexcept
{
    return ::getpid() == g_scanner_pid.load();
}

void ModuleExitGuard::end_for_thread_exit() const noexcept
{
    end_if_armed("pthread_exit");
}

}  // namespace plugin_scanner
