// SPDX-License-Identifier: GPL-3.0-or-later
// The parts of the kernel's Landlock interface that the policy uses, defined
// here from the stable user-space ABI: the system's <linux/landlock.h> may be
// older than the kernel (Debian 12's stops at ABI 3), and every later part is
// used only where landlock_abi() reports it.
#pragma once

#include <cstdint>

namespace sandbox::landlock {

// x86-64 and every other architecture with the generic system call table.
inline constexpr long kCreateRulesetCall = 444;
inline constexpr long kAddRuleCall = 445;
inline constexpr long kRestrictSelfCall = 446;

inline constexpr std::uint32_t kCreateRulesetVersion = 1u << 0;

// The ruleset's attributes; the size passed to the kernel ends after the last
// member its ABI knows (8, 16 or 24 bytes).
struct RulesetAttr
{
    std::uint64_t handled_access_fs = 0;
    std::uint64_t handled_access_net = 0;  // ABI 4
    std::uint64_t scoped = 0;              // ABI 6
};

inline constexpr int kRulePathBeneath = 1;

#pragma pack(push, 1)
struct PathBeneathAttr  // packed in the kernel's header too
{
    std::uint64_t allowed_access;
    std::int32_t parent_fd;
};
#pragma pack(pop)

// File-system rights, and the ABI that introduced each.
namespace fs {
inline constexpr std::uint64_t kExecute = 1ull << 0;
inline constexpr std::uint64_t kWriteFile = 1ull << 1;
inline constexpr std::uint64_t kReadFile = 1ull << 2;
inline constexpr std::uint64_t kReadDir = 1ull << 3;
inline constexpr std::uint64_t kRemoveDir = 1ull << 4;
inline constexpr std::uint64_t kRemoveFile = 1ull << 5;
inline constexpr std::uint64_t kMakeChar = 1ull << 6;
inline constexpr std::uint64_t kMakeDir = 1ull << 7;
inline constexpr std::uint64_t kMakeReg = 1ull << 8;
inline constexpr std::uint64_t kMakeSock = 1ull << 9;
inline constexpr std::uint64_t kMakeFifo = 1ull << 10;
inline constexpr std::uint64_t kMakeBlock = 1ull << 11;
inline constexpr std::uint64_t kMakeSym = 1ull << 12;
inline constexpr std::uint64_t kRefer = 1ull << 13;     // ABI 2
inline constexpr std::uint64_t kTruncate = 1ull << 14;  // ABI 3
inline constexpr std::uint64_t kIoctlDev = 1ull << 15;  // ABI 5

// The rights that a rule on a file, not a folder, may carry.
inline constexpr std::uint64_t kOfFiles = kExecute | kWriteFile | kReadFile | kTruncate | kIoctlDev;

// Every right the ABI `abi` knows.
constexpr std::uint64_t known(int abi) noexcept
{
    if (abi < 1)
        return 0;
    std::uint64_t rights = (1ull << 13) - 1;
    if (abi >= 2)
        rights |= kRefer;
    if (abi >= 3)
        rights |= kTruncate;
    if (abi >= 5)
        rights |= kIoctlDev;
    return rights;
}
}  // namespace fs

// Network rights (ABI 4): no rule is ever added, so every bind and connect
// over TCP is refused.
namespace net {
inline constexpr std::uint64_t kBindTcp = 1ull << 0;
inline constexpr std::uint64_t kConnectTcp = 1ull << 1;
}  // namespace net

// Scopes (ABI 6): what reaches outside the sandbox's own processes.
namespace scope {
inline constexpr std::uint64_t kAbstractUnixSocket = 1ull << 0;
inline constexpr std::uint64_t kSignal = 1ull << 1;
}  // namespace scope

}  // namespace sandbox::landlock
