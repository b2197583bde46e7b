// Processes that a scanned module started and left behind. This process is
// made their reaper: when their parent (a scanner child) ends, they become
// our children instead of init's, so that none outlives the run, even one
// that left its process group.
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

    // Kills and reaps every child still left.
    ~AdoptedOrphans();

    // Reaps ended children for which `is_scanner` is false. Stops at an ended
    // scanner child, which its own watcher reaps.
    void reap_ended(const std::function<bool(pid_t)>& is_scanner) noexcept;
};

}  // namespace scan_all
