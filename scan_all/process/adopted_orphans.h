// SPDX-License-Identifier: GPL-3.0-or-later
// Processes that a scanned module started and left behind. This process is
// made their reaper: when their parent ends, they become our children instead
// of init's, so that none outlives the run, even one that left its process
// group or its session.
#pragma once

#include <functional>
#include <sys/types.h>

namespace scan_all {

class AdoptedOrphans
{
public:
    AdoptedOrphans() noexcept;
    AdoptedOrphans(const AdoptedOrphans&) = delete;
    AdoptedOrphans& operator=(const AdoptedOrphans&) = delete;

    // Kills every child still left (kill_leftovers with no scanner running)
    // until none is left, or for a few seconds at most.
    ~AdoptedOrphans();

    // Kills each child of ours that is neither a scanner (`is_scanner`) nor
    // in the session of one still running, together with its process group
    // and its session, and reaps those that have ended. A descendant that
    // forks and exits in a loop is stopped by the group or session kill,
    // which a fork cannot escape. Returns how many such children were seen.
    std::size_t kill_leftovers(const std::function<bool(pid_t)>& is_scanner) noexcept;
};

}  // namespace scan_all
