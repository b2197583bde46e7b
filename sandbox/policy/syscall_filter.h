// SPDX-License-Identifier: GPL-3.0-or-later
// The system calls that a scan never needs, refused by a seccomp filter for
// the caller and everything it starts: sockets (Landlock does not cover UDP,
// other families or named UNIX sockets), tracing and reading other
// processes, mounts and namespaces, io_uring (its operations pass by the
// filter), keys, BPF, performance events, and the administrator's calls.
#pragma once

#include <string>

namespace sandbox {

// Loads the filter; an empty text, or why it could not be had. Needs
// no_new_privs (or CAP_SYS_ADMIN).
std::string load_syscall_filter();

}  // namespace sandbox
