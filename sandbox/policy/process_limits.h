// SPDX-License-Identifier: GPL-3.0-or-later
// The bounds of the scanned program's process: no core dumps, a bound on the
// size of a file it writes, no capability (root's included, none regained at
// execve), no_new_privs.
#pragma once

#include <cstdint>

namespace sandbox {

inline constexpr std::uint64_t kFileSizeBound = 256ull << 20;  // RLIMIT_FSIZE, bytes

// Sets the bounds; system calls only. The PolicyGap bits (policy.h) of the
// bounds that could not be had; 0: all hold.
unsigned apply_process_limits() noexcept;

// In a PID namespace made for the scan, with its /proc mounted: no memfd that
// it makes can be executed (vm.memfd_noexec 2, which holds for the
// namespace and every one below it, and cannot be lowered there). System
// calls only. 0, or the errno value: ENOENT where the kernel has no such
// setting (before 6.3).
int forbid_executable_memfds() noexcept;

}  // namespace sandbox
