// SPDX-License-Identifier: GPL-3.0-or-later
// Writing a whole buffer to a file descriptor.
#pragma once

#include <cerrno>
#include <cstddef>
#include <poll.h>
#include <string_view>
#include <unistd.h>

namespace io {

// Waits until `fd` takes more bytes, or can tell why it never will (the next
// write then fails with the reason). Returns 0, or the errno value of poll.
inline int wait_writable(int fd) noexcept
{
    pollfd entry{fd, POLLOUT, 0};
    while (::poll(&entry, 1, -1) < 0) {
        if (errno != EINTR)
            return errno;
    }
    return 0;
}

// Writes all of `bytes` to `fd`, going on after short writes and
// interruptions, bypassing stdio buffers; on a non-blocking descriptor it
// waits until the reader makes room. Returns 0, or the errno value of the
// write that failed (EIO for one that took nothing).
inline int write_all(int fd, std::string_view bytes) noexcept
{
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (const int error = wait_writable(fd))
                return error;
            continue;
        }
        if (written < 0)
            return errno;
        if (written == 0)
            return EIO;
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return 0;
}

}  // namespace io
