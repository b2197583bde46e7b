// SPDX-License-Identifier: GPL-3.0-or-later
// No address-space limit: it would end the sanitizer builds, whose shadow
// memory is reserved address space. A memory cgroup would need one delegated
// to the user, which is looked for but never made or changed.
#include "sandbox/policy/policy.h"

#include <fstream>
#include <unistd.h>

namespace sandbox {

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
