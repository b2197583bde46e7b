// SPDX-License-Identifier: GPL-3.0-or-later
#include "scan_all/run/poll_set.h"

#include "scan_all/error.h"

#include <cerrno>
#include <cstring>

namespace scan_all {

PollSet::Slot PollSet::add(int fd, short events)
{
    if (fd < 0)
        return kNone;
    fds_.push_back({fd, events, 0});
    // An index stays valid as fds_ grows, until clear().
    return static_cast<Slot>(fds_.size() - 1);
}

bool PollSet::wait(int timeout_ms)
{
    // A failed poll may leave revents unwritten, and an earlier wait's results would then still
    // look ready.
    for (pollfd& fd : fds_)
        fd.revents = 0;
    if (::poll(fds_.data(), fds_.size(), timeout_ms) >= 0)
        return true;
    // EAGAIN is a passing kernel shortage, so the caller may wait again.
    if (errno == EINTR || errno == EAGAIN)
        return false;
    throw Error(std::strerror(errno));
}

}  // namespace scan_all
