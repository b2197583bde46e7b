// SPDX-License-Identifier: GPL-3.0-or-later
#include "sandbox/policy/syscall_rules.h"

#include "sandbox/policy/namespace_flags.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <linux/seccomp.h>
#include <seccomp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

namespace sandbox {

namespace {

// Refused with EPERM, whatever their arguments.
constexpr int kRefused[] = {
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

// Terminal requests that type into or take over the terminal.
constexpr unsigned long kTerminalRequests[] = {TIOCSTI, TIOCLINUX};

}  // namespace

int add_syscall_rules(void* filter, const SyscallRuleOptions& options, std::vector<RefusalAnswer>* notified)
{
    // A refusal that, with options.notify, is handed on (and noted once in
    // `notified` with the errno that answers it); else it fails in the kernel.
    const auto refuse = [&](int error, int call, auto... conditions) {
        if (options.notify && notified
            && std::none_of(notified->begin(), notified->end(), [call](const RefusalAnswer& known) { return known.call == call; }))
            notified->push_back({call, error});
        return seccomp_rule_add(filter, options.notify ? SCMP_ACT_NOTIFY : SCMP_ACT_ERRNO(error), call,
                                static_cast<unsigned>(sizeof...(conditions)), conditions...);
    };
    for (int call : kRefused)
        if (int error = refuse(EPERM, call))
            return error;
    if (!options.keep_ptrace)
        if (int error = refuse(EPERM, SCMP_SYS(ptrace)))
            return error;
    // No socket at all; a socketpair of the UNIX family reaches no one outside.
    if (int error = refuse(EACCES, SCMP_SYS(socket)))
        return error;
    if (int error = refuse(EACCES, SCMP_SYS(socketpair), SCMP_A0_32(SCMP_CMP_NE, AF_UNIX)))
        return error;
    // A pair's socket reaches no one else, unless it is given an address:
    // by path or abstract name it would reach sockets outside.
    if (int error = refuse(EACCES, SCMP_SYS(connect)))
        return error;
    if (int error = refuse(EACCES, SCMP_SYS(sendto), SCMP_A4_64(SCMP_CMP_NE, 0)))
        return error;
    // clone() with any of these makes a namespace.
    for (const NamespaceFlag& flag : kNamespaceFlags)
        if (int error = refuse(EPERM, SCMP_SYS(clone), SCMP_A0_64(SCMP_CMP_MASKED_EQ, flag.flag, flag.flag)))
            return error;
    // clone3's flags are in memory, out of the filter's reach: the C library
    // falls back to clone on ENOSYS.
    if (int error = seccomp_rule_add(filter, SCMP_ACT_ERRNO(ENOSYS), SCMP_SYS(clone3), 0))
        return error;
    for (unsigned long request : kTerminalRequests)
        if (int error = seccomp_rule_add(filter, SCMP_ACT_ERRNO(EPERM), SCMP_SYS(ioctl), 1,
                                         SCMP_A1_32(SCMP_CMP_EQ, request)))
            return error;
    // A filter of the program's own with a listener would be asked before
    // ours, and could let through what ours refuses; while our listener is
    // open the kernel refuses a second one, but not once it is closed.
    return seccomp_rule_add(filter, SCMP_ACT_ERRNO(EPERM), SCMP_SYS(seccomp), 2,
                            SCMP_A0_32(SCMP_CMP_EQ, SECCOMP_SET_MODE_FILTER),
                            SCMP_A1_64(SCMP_CMP_MASKED_EQ, SECCOMP_FILTER_FLAG_NEW_LISTENER,
                                       SECCOMP_FILTER_FLAG_NEW_LISTENER));
}

}  // namespace sandbox
