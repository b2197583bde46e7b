// SPDX-License-Identifier: GPL-3.0-or-later
#include "module_process/module_exit_guard.h"

#include "module_process/exit_status.h"
#include "module_process/output.h"

#include <atomic>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace plugin_scanner {
namespace {

// What the exit handlers need, which is all they can be given: the module's
// path while the guard is armed (null otherwise) and the scanner's process.
std::atomic<const char*> g_armed_path{nullptr};
std::atomic<pid_t> g_scanner_pid{0};

void end_if_module_exits() noexcept
{
    const char* path = g_armed_path.load();
    if (!path || ::getpid() != g_scanner_pid.load())
        return;
    try {
        write_stderr(std::string("plugin_scanner: module '") + path + "' ended the process by calling exit\n");
    } catch (...) {
        // The status still tells.
    }
    ::_exit(kExitModuleExited);
}

}  // namespace

ModuleExitGuard::ModuleExitGuard(const char* path) noexcept
{
    g_scanner_pid = ::getpid();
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

}  // namespace plugin_scanner
