// SPDX-License-Identifier: GPL-3.0-or-later
#include "scan_all/run/descriptor_budget.h"

#include <algorithm>
#include <array>
#include <climits>
#include <dirent.h>
#include <memory>
#include <poll.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

namespace scan_all {
namespace {

struct FolderCloser
{
    void operator()(DIR* folder) const noexcept { ::closedir(folder); }
};

}  // namespace

std::size_t processor_count() noexcept
{
    cpu_set_t set;
    if (::sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
        return static_cast<std::size_t>(CPU_COUNT(&set));
    const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? static_cast<std::size_t>(online) : 1;
}

int scans_within(long limit, long open) noexcept
{
    const long room = limit - open - kDescriptorsOfTheLoop;
    return room < kDescriptorsPerScan ? 0 : static_cast<int>(std::min<long>(room / kDescriptorsPerScan, kMaxJobs));
}

long open_file_limit() noexcept
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur > LONG_MAX)
        return LONG_MAX;
    return static_cast<long>(limit.rlim_cur);
}

long open_descriptor_count() noexcept
{
    // Nearly every run has a handful open: one poll of the lowest
    // descriptors then shows the room, and spares the listing of
    // /proc/self/fd, which takes longer than reading several modules'
    // moduleinfo.json. Under a limit that they span, they are all that
    // count: a new descriptor takes the lowest free number below the limit,
    // whatever is open above it. Above them, room for the most scans that
    // can be asked for is as good, as any number open higher up cannot take
    // away from what fits (scans_within gives kMaxJobs either way).
    constexpr int kProbe = 2048;
    constexpr long kRoomForAll = kMaxJobs * kDescriptorsPerScan + kDescriptorsOfTheLoop;
    static_assert(kProbe >= kRoomForAll);
    const long limit = open_file_limit();
    const std::size_t probed = static_cast<std::size_t>(std::min<long>(limit, kProbe));
    std::array<pollfd, kProbe> probe{};
    for (std::size_t fd = 0; fd < probed; ++fd)
        probe[fd].fd = static_cast<int>(fd);
    if (::poll(probe.data(), probed, 0) >= 0) {
        const long open = std::count_if(probe.begin(), probe.begin() + static_cast<std::ptrdiff_t>(probed),
                                        [](const pollfd& entry) { return (entry.revents & POLLNVAL) == 0; });
        if (limit <= kProbe || kProbe - open >= kRoomForAll)
            return open;
    }
    const std::unique_ptr<DIR, FolderCloser> folder(::opendir("/proc/self/fd"));
    if (!folder)
        return 3;
    long count = 0;
    while (const dirent* entry = ::readdir(folder.get())) {
        if (entry->d_name[0] != '.')
            ++count;
    }
    return count - 1;  // the folder's own
}

}  // namespace scan_all
