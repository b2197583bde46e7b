// SPDX-License-Identifier: GPL-3.0-or-later
#include "sandbox/policy/syscall_filter.h"

#include "sandbox/policy/child_safe.h"

#include <cerrno>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace sandbox {

namespace {

// The instructions are compiled in as initialisers, so loading them reads no file and allocates
// nothing.
const sock_filter kProgram[] = {
#include "sandbox/policy/syscall_filter_program.inc"
};

}  // namespace

SANDBOX_CHILD_SAFE int load_syscall_filter() noexcept
{
    const sock_fprog program{static_cast<unsigned short>(sizeof kProgram / sizeof kProgram[0]),
                             const_cast<sock_filter*>(kProgram)};
    // With flags of 0 the filter binds the calling thread alone, not others already running; what
    // it starts later inherits it.
    return ::syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0u, &program) == 0 ? 0 : errno;
}

}  // namespace sandbox
