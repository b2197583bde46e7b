// SPDX-License-Identifier: GPL-3.0-or-later
#include "module_process/write_signals.h"

#include <csignal>

namespace plugin_scanner {

// Sets two signal dispositions for the whole process, threads included; repeating the call changes
// nothing further.
void ignore_write_signals() noexcept
{
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
}

}  // namespace plugin_scanner
