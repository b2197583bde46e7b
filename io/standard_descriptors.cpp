// SPDX-License-Identifier: GPL-3.0-or-later
#include "io/standard_descriptors.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace plugin_scanner {

void occupy_closed_standard_descriptors() noexcept
{
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF)
            continue;
        // open gives the lowest free number: this one, as the lower ones are taken.
        const int filler = ::open("/dev/null", O_RDONLY);
        if (filler < 0)
            return;
    }
}

}  // namespace plugin_scanner
