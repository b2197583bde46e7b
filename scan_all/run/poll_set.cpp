// SPDX-License-Identifier: GPL-3.0-or-later
#include "scan_all/run/poll_set.h"

#include <cerrno>

namespace scan_all {

PollSet::Slot PollSet::add(int fd, short events)
{
    if (fd < 0)
        return kNone;
    fds_.push_back({fd, events, 0});
    // An index into fds_, so it holds only until clear().
    return static_cast<Slot>(fds_.size() - 1);
}

int PollSet::wait(int timeout_ms) noexcept
{
    // A failed poll may leave revents untouched; zeroed, they cannot repeat an earlier wait.
    for (pollfd& fd : fds_)
        fd.revents = 0;
    return ::poll(fds_.data(), fds_.size(), timeout_ms) < 0 ? errno : 0;
}

}  // namespace scan_all
