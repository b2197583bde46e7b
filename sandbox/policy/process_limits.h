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

}  // namespace sandbox
