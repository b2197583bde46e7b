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

// Installs one of two seccomp programs, compiled in as tables, on the caller: one refuses calls in
// the kernel, the other hands them to a listener, and its calls can be looked up here by number.
const sock_filter kProgram[] = {
#include "sandbox/policy/syscall_filter_program.inc"
};

const sock_filter kNotifyingProgram[] = {
#include "sandbox/policy/syscall_notify_program.inc"
};

const NotifiedCall kNotifiedCalls[] = {
#include "sandbox/policy/notified_calls.inc"
};

template <std::size_t Length>
SANDBOX_CHILD_SAFE long load(const sock_filter (&instructions)[Length], unsigned flags) noexcept
{
    // The length comes from the array's type, so it always matches the table; the cast is there
    // because sock_fprog takes a non-const pointer.
    const sock_fprog program{static_cast<unsigned short>(Length), const_cast<sock_filter*>(instructions)};
    return ::syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, flags, &program);
}

}  // namespace

SANDBOX_CHILD_SAFE int load_syscall_filter() noexcept
{
    return load(kProgram, 0) == 0 ? 0 : errno;
}

SANDBOX_CHILD_SAFE int load_notifying_syscall_filter(int* listener) noexcept
{
    const long fd = load(kNotifyingProgram, SECCOMP_FILTER_FLAG_NEW_LISTENER);
    // With the listener flag success returns a new descriptor, not 0, so only a negative result is
    // a failure, and `*listener` then stays untouched.
    if (fd < 0)
        return errno;
    *listener = static_cast<int>(fd);
    return 0;
}

const NotifiedCall* find_notified_call(int number) noexcept
{
    for (const NotifiedCall& call : kNotifiedCalls)
        if (call.number == number)
            return &call;
    return nullptr;
}

}  // namespace sandbox
