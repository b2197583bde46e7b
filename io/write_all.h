// Writing a whole buffer to a file descriptor.
#pragma once

#include <cerrno>
#include <cstddef>
#include <string_view>
#include <unistd.h>

namespace io {

// Writes all of `bytes` to `fd`, going on after short writes and
// interruptions, bypassing stdio buffers. Returns 0, or the errno value of
// the write that failed (EIO for one that took nothing).
inline int write_all(int fd, std::string_view bytes) noexcept
{
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0)
            return errno;
        if (written == 0)
            return EIO;
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return 0;
}

}  // namespace io
