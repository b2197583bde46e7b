// SPDX-License-Identifier: GPL-3.0-or-later
#include "sandbox/policy/process_limits.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace sandbox {

namespace {

void add(std::string& list, const std::string& item)
{
    list += list.empty() ? item : "; " + item;
}

bool set_limit(int resource, rlim_t bound)
{
    const struct rlimit limit{bound, bound};
    return ::setrlimit(resource, &limit) == 0;
}

// Empties the ambient set and, for root, the bounding set: an execve then
// gives no capability (no_new_privs already ignores file capabilities and
// set-user-ID bits, and gives any other user its ambient set only).
bool drop_capabilities()
{
    if (::prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0) != 0 && errno != EINVAL)
        return false;
    if (::getuid() != 0 && ::geteuid() != 0)
        return true;
    for (int capability = 0; ::prctl(PR_CAPBSET_READ, capability, 0, 0, 0) >= 0; ++capability)
        if (::prctl(PR_CAPBSET_DROP, capability, 0, 0, 0) != 0)
            return false;
    return true;
}

}  // namespace

std::string apply_process_limits()
{
    std::string missing;
    if (!set_limit(RLIMIT_CORE, 0))
        add(missing, std::string("no core dumps: ") + std::strerror(errno));
    if (!set_limit(RLIMIT_FSIZE, kFileSizeBound))
        add(missing, std::string("file size bound: ") + std::strerror(errno));
    if (!drop_capabilities())
        add(missing, std::string("capabilities kept: ") + std::strerror(errno));
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0)
        add(missing, std::string("no_new_privs: ") + std::strerror(errno));
    return missing;
}

std::string memory_bound()
{
    // A cgroup v2 hierarchy shows as one "0::<path>" line.
    std::ifstream groups("/proc/self/cgroup");
    std::string line;
    std::string unified;
    while (std::getline(groups, line))
        if (line.compare(0, 3, "0::") == 0)
            unified = line.substr(3);
    if (unified.empty())
        return "none: no cgroup v2 hierarchy";
    const std::string folder = "/sys/fs/cgroup" + unified;
    if (::access((folder + "/cgroup.subtree_control").c_str(), W_OK) != 0)
        return "none: the cgroup is not delegated";
    return "none: a delegated cgroup is there, but a bound per scan would need a cgroup made for it";
}

}  // namespace sandbox
