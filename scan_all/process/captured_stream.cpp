// SPDX-License-Identifier: GPL-3.0-or-later
#include "scan_all/process/captured_stream.h"

#include "scan_all/process/child_process.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace scan_all {

// Collects a child's output through a pipe: make_child_pipe creates it, and repeated drain calls
// empty its read end until end of file or a read error closes it.
void CapturedStream::drain() noexcept
{
    char buffer[65536];
    for (int reads = 0; fd.valid() && reads < 16; ++reads) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN)
            return;
        if (n <= 0) {
            fd.reset();
            return;
        }
        // With a limit of 10 and 8 bytes held, a read of 5 keeps 2 and drops 3.
        const std::size_t room = limit - bytes.size();
        const auto count = static_cast<std::size_t>(n);
        std::size_t kept = std::min(count, room);
        try {
            bytes.append(buffer, kept);
        } catch (...) {
            // A failed append leaves `bytes` unchanged, so the whole chunk counts as dropped, even
            // below the limit.
            kept = 0;
        }
        if (kept < count) {
            overflowed = true;
            dropped += count - kept;
        }
    }
}

ChildPipe make_child_pipe()
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        throw_start_failure(errno);
    ChildPipe pipe{io::UniqueFd(fds[0]), io::UniqueFd(fds[1])};
    // Set on the read end alone: O_NONBLOCK given to pipe2 would also make the child's writes fail
    // with EAGAIN on a full pipe.
    const int flags = ::fcntl(fds[0], F_GETFL);
    if (flags < 0 || ::fcntl(fds[0], F_SETFL, flags | O_NONBLOCK) != 0)
        throw_start_failure(errno);
    return pipe;
}

}  // namespace scan_all
