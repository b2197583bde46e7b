// SPDX-License-Identifier: GPL-3.0-or-later
// A Landlock ruleset: the rights it handles are refused unless a rule allows
// them, once the calling thread restricts itself with it.
#pragma once

#include "io/unique_fd.h"

#include <cstdint>

namespace sandbox::landlock {

// The Landlock ABI of the running kernel; 0 where it has none (not built in,
// or not enabled at boot).
int kernel_abi() noexcept;

class Ruleset
{
public:
    // Handles every file-system right of `abi`, TCP bind and connect (ABI 4
    // on) and the abstract-socket and signal scopes (ABI 6 on). Not valid()
    // where the kernel refuses: errno says why.
    explicit Ruleset(int abi) noexcept;

    bool valid() const noexcept { return fd_.valid(); }
    int abi() const noexcept { return abi_; }

    // Allows `access` beneath the folder `path`, or on the file `path` (a
    // file takes only the rights of files: landlock_abi.h). 0, or the errno
    // of the failure. allow and restrict_self make system calls only, and
    // may be called between clone and exec.
    int allow(const char* path, std::uint64_t access) noexcept;
    // The same where `path` may be a file or a folder: keeps only the rights
    // of files for a file.
    int allow_either(const char* path, std::uint64_t access) noexcept;

    // Restricts the calling thread and every process it starts from now on.
    // Needs no_new_privs (or CAP_SYS_ADMIN). 0, or the errno.
    int restrict_self() noexcept;

private:
    int add_rule(int fd, std::uint64_t access) noexcept;

    io::UniqueFd fd_;
    int abi_ = 0;
    std::uint64_t handled_fs_ = 0;
};

}  // namespace sandbox::landlock
