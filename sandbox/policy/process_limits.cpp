// SPDX-License-Identifier: GPL-3.0-or-later
#include "sandbox/policy/process_limits.h"

#include <cerrno>
#include <cstring>
#include <linux/capability.h>
#include <linux/securebits.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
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

// Leaves the process no capability, and root none to regain at execve
// (SECBIT_NOROOT; no_new_privs keeps file capabilities from adding any).
// Two calls where emptying the bounding set takes one per capability.
bool drop_capabilities()
{
    if (::prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0) != 0 && errno != EINVAL)
        return false;
    if ((::getuid() == 0 || ::geteuid() == 0)
        && ::prctl(PR_SET_SECUREBITS, SECBIT_NOROOT | SECBIT_NOROOT_LOCKED, 0, 0, 0) != 0)
        return false;
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct none[_LINUX_CAPABILITY_U32S_3] = {};
    return ::syscall(SYS_capset, &header, none) == 0;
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

}  // namespace sandbox
