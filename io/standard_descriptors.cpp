// SPDX-License-Identifier: GPL-3.0-or-later
#include "io/standard_descriptors.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace io {

void fill_closed_standard_descriptors(ClosedStderr closed_stderr) noexcept
{
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF)
            continue;
        const int mode = fd == STDERR_FILENO && closed_stderr == ClosedStderr::discards ? O_WRONLY : O_RDONLY;
        // open gives the lowest free number: this one, as the lower ones are taken.
        if (::open("/dev/null", mode) < 0)
            return;
    }
}

}  // namespace io
