// SPDX-License-Identifier: GPL-3.0-or-later
// The descriptors that one pass of a poll loop waits on, gathered afresh for
// each pass, and what poll said of each.
#pragma once

#include <poll.h>
#include <vector>

namespace scan_all {

class PollSet
{
public:
    // Where a descriptor sits in the set.
    using Slot = int;
    static constexpr Slot kNone = -1;  // not in the set: never ready

    // Empties the set for the next pass.
    void clear() noexcept { fds_.clear(); }

    // Adds `fd` to be watched for `events`; a negative `fd` is not added.
    Slot add(int fd, short events);

    // Waits until a descriptor has an event, or `timeout_ms` (-1: no bound);
    // false when a signal cut the wait short (nothing is ready then). Throws
    // Error when poll fails.
    bool wait(int timeout_ms);

    // What the last wait said of the descriptor at `slot` (0: nothing).
    short events_of(Slot slot) const noexcept
    {
        return slot == kNone ? 0 : fds_[static_cast<std::size_t>(slot)].revents;
    }
    bool ready(Slot slot) const noexcept { return events_of(slot) != 0; }

private:
    std::vector<pollfd> fds_;
};

}  // namespace scan_all
