// SPDX-License-Identifier: GPL-3.0-or-later
#include "descriptor_budget.h"

#include "options.h"

#include <algorithm>
#include <climits>
#include <dirent.h>
#include <sys/resource.h>

namespace scan_all {

int scans_within(long limit, long open) noexcept
{
    const long room = limit - open - kDescriptorsOfTheLoop;
    // Less room than one scan needs, also negative room, gives 0. The minimum is taken as long, so
    // that the room under a LONG_MAX limit is cut to kMaxJobs before it is narrowed to int.
    return room < kDescriptorsPerScan ? 0 : static_cast<int>(std::min<long>(room / kDescriptorsPerScan, kMaxJobs));
}

long open_file_limit() noexcept
{
    rlimit limit{};
    // An unknown, infinite or unrepresentable limit becomes LONG_MAX, which scans_within handles
    // as any other number.
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur > LONG_MAX)
        return LONG_MAX;
    return static_cast<long>(limit.rlim_cur);
}

long open_descriptor_count() noexcept
{
    DIR* folder = ::opendir("/proc/self/fd");
    if (!folder)
        return 3;
    long count = 0;
    while (const dirent* entry = ::readdir(folder)) {
        if (entry->d_name[0] != '.')
            ++count;
    }
    ::closedir(folder);
    return count - 1;  // the folder's own
}

}  // namespace scan_all
