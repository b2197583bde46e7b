// SPDX-License-Identifier: GPL-3.0-or-later
// The system calls that a scan never needs, as libseccomp rules: sockets
// (Landlock does not cover UDP, other families or named UNIX sockets),
// tracing and reading other processes, mounts and namespaces, io_uring (its
// operations pass by any filter), keys, BPF, performance events, and the
// administrator's calls. The build turns them into the filter program that
// syscall_filter.h loads.
#pragma once

namespace sandbox {

struct SyscallRuleOptions
{
    // LeakSanitizer stops the process's threads with ptrace to look for
    // leaks: the sanitizer builds keep ptrace, which Landlock still confines
    // to the scan's own processes.
    bool keep_ptrace = false;
};

// Adds the rules to the libseccomp filter `filter` (a scmp_filter_ctx made
// to allow by default). 0, or the negative errno of libseccomp.
int add_syscall_rules(void* filter, const SyscallRuleOptions& options);

}  // namespace sandbox
