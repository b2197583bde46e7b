// SPDX-License-Identifier: GPL-3.0-or-later
// The bounds of the scanned program's process: no core dumps, a bound on the
// size of a file it writes, no privileges to gain (no_new_privs, and no
// capability survives its execve, root or not).
#pragma once

#include <cstdint>
#include <string>

namespace sandbox {

inline constexpr std::uint64_t kFileSizeBound = 256ull << 20;  // RLIMIT_FSIZE, bytes

// Sets the bounds; an empty text, or what could not be had ("; "-separated).
std::string apply_process_limits();

// Why the scan has no bound on its memory: an address-space limit would end
// the sanitizer builds, and a memory cgroup needs one delegated to the user,
// which is looked for but never made or changed.
std::string memory_bound();

}  // namespace sandbox
