// SPDX-License-Identifier: GPL-3.0-or-later
#include "module_process/answer.h"

#include "exit_status/exit_status.h"
#include "module_process/output.h"
#include "module_process/write_signals.h"

namespace plugin_scanner {

bool back_from_module_code(const ModuleExitGuard& exit_guard, StdoutShield& shield) noexcept
{
    if (!exit_guard.in_scanner_process())
        return false;
    ignore_write_signals();  // the module may have changed them
    shield.flush_module_output();
    return true;
}

int write_answer(const char* program, const StdoutShield& shield, std::string_view line,
                 int diagnostic_error) noexcept
{
    if (const int error = shield.write(line)) {
        report_write_failure(program, Stream::out, error);
        return kExitOutputFailed;
    }
    if (diagnostic_error != 0) {
        report_write_failure(program, Stream::err, diagnostic_error);
        return kExitOutputFailed;
    }
    return kExitSuccess;
}

}  // namespace plugin_scanner
