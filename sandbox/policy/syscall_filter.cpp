// SPDX-License-Identifier: GPL-3.0-or-later
#include "sandbox/policy/syscall_filter.h"

#include <cerrno>
#include <cstring>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace sandbox {

namespace {

const sock_filter kProgram[] = {
#include "sandbox/policy/syscall_filter_program.inc"
};

}  // namespace

std::string load_syscall_filter()
{
    const sock_fprog program{static_cast<unsigned short>(sizeof kProgram / sizeof kProgram[0]),
                             const_cast<sock_filter*>(kProgram)};
    if (::syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0u, &program) != 0)
        return std::string("system call filter: ") + std::strerror(errno);
    return {};
}

}  // namespace sandbox
