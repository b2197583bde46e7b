// SPDX-License-Identifier: GPL-3.0-or-later
// The system calls that a scan never needs, as libseccomp rules: sockets
// (Landlock does not cover UDP, other families or named UNIX sockets),
// tracing and reading other processes, mounts and namespaces, io_uring (its
// operations pass by any filter), keys, BPF, performance events, and the
// administrator's calls. The build turns them into the filter programs that
// syscall_filter.h loads.
#pragma once

#include <vector>

namespace sandbox {

struct SyscallRuleOptions
{
    // LeakSanitizer stops the process's threads with ptrace to look for
    // leaks: the sanitizer builds keep ptrace, which Landlock still confines
    // to the scan's own processes.
    bool keep_ptrace = false;
    // The refused calls are handed to a supervisor (SCMP_ACT_NOTIFY), which
    // answers each with the errno that add_syscall_rules notes for it, instead
    // of failing in the kernel. clone3, the terminal requests and a filter
    // with a listener of its own fail in the kernel all the same.
    bool notify = false;
};

// A refused call that the notifying filter hands to the supervisor, and the
// errno that the supervisor answers it with (as the plain filter does).
struct RefusalAnswer
{
    int call;   // the system call's number (libseccomp's, for the native architecture)
    int error;  // EPERM or EACCES
};

// Adds the rules to the libseccomp filter `filter` (a scmp_filter_ctx made
// to allow by default). With options.notify, every call refused so (under
// some or all of its arguments) goes into `*notified` once, with the errno
// that answers it. 0, or the negative errno of libseccomp.
int add_syscall_rules(void* filter, const SyscallRuleOptions& options, std::vector<RefusalAnswer>* notified = nullptr);

}  // namespace sandbox
