// SPDX-License-Identifier: GPL-3.0-or-later
#include "sandbox/start_report.h"

#include <cerrno>
#include <unistd.h>

namespace sandbox {

void send_start_record(int fd, int error, std::uint32_t policy) noexcept
{
    if (fd < 0)
        return;
    // Smaller than PIPE_BUF: written whole, never among another's bytes.
    const StartRecord record{static_cast<std::int32_t>(::getpid()), error, policy};
    while (::write(fd, &record, sizeof record) < 0 && errno == EINTR) {
    }
}

}  // namespace sandbox
