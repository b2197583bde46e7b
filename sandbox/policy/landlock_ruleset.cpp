// SPDX-License-Identifier: GPL-3.0-or-later
#include "sandbox/policy/landlock_ruleset.h"

#include "sandbox/policy/child_safe.h"
#include "sandbox/policy/landlock_abi.h"

#include <cerrno>
#include <cstddef>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace sandbox::landlock {

// Wraps the Landlock system calls: the kernel's ABI is queried, a ruleset is created for an ABI,
// rules are added through opened paths, and the calling thread is then restricted. The rights
// fixed at construction also trim each later rule, so callers can request rights that an older ABI
// lacks. Rules have to be added before the restriction for it to include them.
int kernel_abi() noexcept
{
    const long abi = ::syscall(kCreateRulesetCall, nullptr, 0, kCreateRulesetVersion);
    return abi > 0 ? static_cast<int>(abi) : 0;
}

namespace {

// The size of the attributes that the ABI `abi` reads.
std::size_t attr_size(int abi) noexcept
{
    if (abi >= 6)
        return sizeof(RulesetAttr);
    if (abi >= 4)
        return offsetof(RulesetAttr, scoped);
    return offsetof(RulesetAttr, handled_access_net);
}

}  // namespace

Ruleset::Ruleset(int abi) noexcept : abi_(abi), handled_fs_(fs::known(abi))
{
    RulesetAttr attr;
    attr.handled_access_fs = handled_fs_;
    if (abi >= 4)
        attr.handled_access_net = net::kBindTcp | net::kConnectTcp;
    if (abi >= 6)
        attr.scoped = scope::kAbstractUnixSocket | scope::kSignal;
    // No system call is made here, so errno is set by hand and fd_ stays invalid.
    if (abi < 1) {
        errno = EOPNOTSUPP;
        return;
    }
    fd_.reset(static_cast<int>(::syscall(kCreateRulesetCall, &attr, attr_size(abi), 0u)));
}

SANDBOX_CHILD_SAFE int Ruleset::allow(const char* path, std::uint64_t access) noexcept
{
    const io::UniqueFd where(::open(path, O_PATH | O_CLOEXEC));
    return where.valid() ? add_rule(where.get(), access) : errno;
}

int Ruleset::allow_either(const char* path, std::uint64_t access) noexcept
{
    const io::UniqueFd where(::open(path, O_PATH | O_CLOEXEC));
    struct stat status;
    if (!where.valid() || ::fstat(where.get(), &status) != 0)
        return errno;
    // The kernel refuses folder rights on a file; read, execute and list shrinks to read and
    // execute there.
    return add_rule(where.get(), S_ISDIR(status.st_mode) ? access : access & fs::kOfFiles);
}

SANDBOX_CHILD_SAFE int Ruleset::add_rule(int fd, std::uint64_t access) noexcept
{
    // Unhandled rights would make the kernel refuse the whole rule, so they are masked off: at ABI
    // 4, kIoctlDev drops out. A rule left with no rights would be refused too, hence the early
    // success.
    PathBeneathAttr rule{access & handled_fs_, fd};
    if (rule.allowed_access == 0)
        return 0;
    return ::syscall(kAddRuleCall, fd_.get(), kRulePathBeneath, &rule, 0u) == 0 ? 0 : errno;
}

SANDBOX_CHILD_SAFE int Ruleset::restrict_self() noexcept
{
    return ::syscall(kRestrictSelfCall, fd_.get(), 0u) == 0 ? 0 : errno;
}

}  // namespace sandbox::landlock
