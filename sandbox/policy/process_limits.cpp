// SPDX-License-Identifier: GPL-3.0-or-later
#include "sandbox/policy/process_limits.h"

#include "sandbox/policy/child_safe.h"
#include "sandbox/policy/policy.h"

#include <cerrno>
#include <fcntl.h>
#include <linux/capability.h>
#include <linux/securebits.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace sandbox {

namespace {

SANDBOX_CHILD_SAFE bool set_limit(int resource, rlim_t bound) noexcept
{
    const struct rlimit limit{bound, bound};
    return ::setrlimit(resource, &limit) == 0;
}

// Leaves the process no capability, and root none to regain at execve
// (SECBIT_NOROOT; no_new_privs keeps file capabilities from adding any).
// Two calls where emptying the bounding set takes one per capability.
SANDBOX_CHILD_SAFE bool drop_capabilities() noexcept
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

SANDBOX_CHILD_SAFE unsigned apply_process_limits() noexcept
{
    unsigned gaps = 0;
    if (!set_limit(RLIMIT_CORE, 0))
        gaps |= kGapCoreDumps;
    if (!set_limit(RLIMIT_FSIZE, kFileSizeBound))
        gaps |= kGapFileSize;
    if (!drop_capabilities())
        gaps |= kGapCapabilities;
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0)
        gaps |= kGapNoNewPrivs;
    return gaps;
}

SANDBOX_CHILD_SAFE int forbid_executable_memfds() noexcept
{
    const int fd = ::open("/proc/sys/vm/memfd_noexec", O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    const int error = ::write(fd, "2", 1) == 1 ? 0 : errno;
    ::close(fd);
    return error;
}

}  // namespace sandbox
