// SPDX-License-Identifier: GPL-3.0-or-later
// How plugin_sandbox tells the program that started it (plugin_scan_all)
// that it gave up before the contained program ran, where exit statuses
// cannot tell: every status and signal may be the program's own. One record
// per failure, written at once to a descriptor that the contained processes
// never hold, so that no module can forge one.
#pragma once

#include <cstdint>

namespace sandbox {

struct FailureRecord
{
    std::int32_t sandbox_pid;  // the plugin_sandbox that gave up, as its starter knows it
    std::int32_t error;        // the errno value of the step that failed
};

// Writes this process's record to `fd`; nothing when `fd` is negative.
void send_failure_record(int fd, int error) noexcept;

}  // namespace sandbox
