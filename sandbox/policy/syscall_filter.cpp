// SPDX-License-Identifier: GPL-3.0-or-later
#include "sandbox/policy/syscall_filter.h"

#include <cerrno>
#include <cstring>
#include <memory>
#include <sched.h>
#include <seccomp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

// LeakSanitizer stops the process's threads with ptrace to look for leaks;
// the sanitizer builds keep ptrace, which Landlock still confines to the
// scan's own processes.
#if defined(__SANITIZE_ADDRESS__)
#define SANDBOX_KEEPS_PTRACE 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(leak_sanitizer)
#define SANDBOX_KEEPS_PTRACE 1
#endif
#endif

namespace sandbox {

namespace {

struct FilterRelease
{
    void operator()(void* filter) const noexcept { seccomp_release(filter); }
};
using Filter = std::unique_ptr<void, FilterRelease>;

// Refused with EPERM, whatever their arguments.
constexpr int kRefused[] = {
#ifndef SANDBOX_KEEPS_PTRACE
    SCMP_SYS(ptrace),
#endif
    SCMP_SYS(process_vm_readv), SCMP_SYS(process_vm_writev), SCMP_SYS(pidfd_getfd), SCMP_SYS(kcmp),
    SCMP_SYS(mount), SCMP_SYS(umount2), SCMP_SYS(pivot_root), SCMP_SYS(chroot), SCMP_SYS(move_mount),
    SCMP_SYS(open_tree), SCMP_SYS(fsopen), SCMP_SYS(fsconfig), SCMP_SYS(fsmount), SCMP_SYS(fspick),
    SCMP_SYS(mount_setattr), SCMP_SYS(unshare), SCMP_SYS(setns),
    SCMP_SYS(io_uring_setup), SCMP_SYS(io_uring_enter), SCMP_SYS(io_uring_register),
    SCMP_SYS(keyctl), SCMP_SYS(add_key), SCMP_SYS(request_key), SCMP_SYS(bpf), SCMP_SYS(perf_event_open),
    SCMP_SYS(userfaultfd), SCMP_SYS(fanotify_init), SCMP_SYS(open_by_handle_at), SCMP_SYS(name_to_handle_at),
    SCMP_SYS(kexec_load), SCMP_SYS(kexec_file_load), SCMP_SYS(init_module), SCMP_SYS(finit_module),
    SCMP_SYS(delete_module), SCMP_SYS(reboot), SCMP_SYS(swapon), SCMP_SYS(swapoff), SCMP_SYS(acct),
    SCMP_SYS(syslog), SCMP_SYS(quotactl), SCMP_SYS(iopl), SCMP_SYS(ioperm), SCMP_SYS(uselib),
    SCMP_SYS(vhangup), SCMP_SYS(settimeofday), SCMP_SYS(clock_settime), SCMP_SYS(clock_adjtime),
    SCMP_SYS(adjtimex), SCMP_SYS(sethostname), SCMP_SYS(setdomainname),
};

// clone() with any of these makes a namespace.
constexpr unsigned long kNamespaceFlags[] = {CLONE_NEWNS, CLONE_NEWUTS, CLONE_NEWIPC, CLONE_NEWUSER,
                                             CLONE_NEWPID, CLONE_NEWNET, CLONE_NEWCGROUP};

// Terminal requests that type into or take over the terminal.
constexpr unsigned long kTerminalRequests[] = {TIOCSTI, TIOCLINUX};

int add_rules(void* filter)
{
    for (int call : kRefused)
        if (int error = seccomp_rule_add(filter, SCMP_ACT_ERRNO(EPERM), call, 0))
            return error;
    // No socket at all: a socketpair of the UNIX family is what reaches no
    // one outside.
    if (int error = seccomp_rule_add(filter, SCMP_ACT_ERRNO(EACCES), SCMP_SYS(socket), 0))
        return error;
    if (int error = seccomp_rule_add(filter, SCMP_ACT_ERRNO(EACCES), SCMP_SYS(socketpair), 1,
                                     SCMP_A0_32(SCMP_CMP_NE, AF_UNIX)))
        return error;
    for (unsigned long flag : kNamespaceFlags)
        if (int error = seccomp_rule_add(filter, SCMP_ACT_ERRNO(EPERM), SCMP_SYS(clone), 1,
                                         SCMP_A0_64(SCMP_CMP_MASKED_EQ, flag, flag)))
            return error;
    // clone3's flags are in memory, out of the filter's reach: libc falls
    // back to clone on ENOSYS.
    if (int error = seccomp_rule_add(filter, SCMP_ACT_ERRNO(ENOSYS), SCMP_SYS(clone3), 0))
        return error;
    for (unsigned long request : kTerminalRequests)
        if (int error = seccomp_rule_add(filter, SCMP_ACT_ERRNO(EPERM), SCMP_SYS(ioctl), 1,
                                         SCMP_A1_32(SCMP_CMP_EQ, request)))
            return error;
    return 0;
}

}  // namespace

std::string load_syscall_filter()
{
    const Filter filter(seccomp_init(SCMP_ACT_ALLOW));
    if (!filter)
        return "system call filter: no memory";
    // A tree of the system call numbers instead of a list: each call the
    // program makes passes a few comparisons, not every rule.
    int error = seccomp_attr_set(filter.get(), SCMP_FLTATR_CTL_OPTIMIZE, 2);
    if (!error)
        error = add_rules(filter.get());
    if (!error)
        error = seccomp_load(filter.get());
    return error ? std::string("system call filter: ") + std::strerror(-error) : std::string();
}

}  // namespace sandbox
