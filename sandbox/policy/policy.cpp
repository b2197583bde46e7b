// SPDX-License-Identifier: GPL-3.0-or-later
#include "sandbox/policy/policy.h"

#include "sandbox/policy/child_safe.h"
#include "sandbox/policy/environment.h"
#include "sandbox/policy/file_access.h"
#include "sandbox/policy/process_limits.h"
#include "sandbox/policy/syscall_filter.h"

namespace sandbox {

namespace {

// What an older Landlock leaves open that the rest of the policy does not
// close. Its network rules and its abstract-socket scope are doubled by the
// system-call filter, which refuses every socket.
unsigned landlock_gaps(int abi) noexcept
{
    if (abi < 1)
        return kGapLandlock;
    return (abi < 3 ? kGapTruncate : 0u) | (abi < 6 ? kGapSignals : 0u);
}

constexpr const char* kGapTexts[] = {
    "private folder (no mount namespace of its own or no tmpfs)",
    "own /proc folder",
    "no core dumps",
    "file size bound",
    "no capabilities",
    "no_new_privs",
    "Landlock (the kernel has none, or refused the ruleset)",
    "truncating files outside (Landlock before ABI 3)",
    "signals outside the scan (Landlock before ABI 6)",
    "system call filter",
};

}  // namespace

std::string describe_gaps(unsigned gaps)
{
    std::string text;
    for (unsigned bit = 0; bit < sizeof kGapTexts / sizeof kGapTexts[0]; ++bit)
        if (gaps & (1u << bit))
            text += (text.empty() ? "" : "; ") + std::string(kGapTexts[bit]);
    return text;
}

PreparedPolicy::PreparedPolicy(const PolicyRequest& request, char** environ)
    : own_mount_namespace_(request.own_mount_namespace), folder_(request.bundle, request.program),
      environment_(allowed_environment(environ, folder_.root())), rules_(landlock::kernel_abi())
{
    for (std::string& entry : environment_)
        pointers_.push_back(entry.data());
    pointers_.push_back(nullptr);
    known_gaps_ = landlock_gaps(rules_.abi());
    if (!rules_.valid())
        known_gaps_ |= kGapLandlock;
    else
        allow_file_access(rules_, {request.bundle, request.program, sanitizer_files(environ)});
}

SANDBOX_CHILD_SAFE unsigned PreparedPolicy::apply(int* listener) noexcept
{
    unsigned gaps = known_gaps_;
    const PrivateFolder::Made folder = folder_.make(own_mount_namespace_);
    if (folder.error != 0)
        gaps |= kGapPrivateFolder;
    if (!folder.own_namespace || pin_own_proc_folder() != 0)
        gaps |= kGapOwnProc;
    gaps |= apply_process_limits();
    if (rules_.valid()) {
        allow_proc(rules_);
        if (folder.error == 0)
            allow_private_folder(rules_, folder_.root().c_str());
        // Mounts are refused from here on.
        if (rules_.restrict_self() != 0)
            gaps |= kGapLandlock;
    }
    if (listener) {
        *listener = -1;
        // A kernel without listeners, or one held already: refused in the kernel.
        if (load_notifying_syscall_filter(listener) == 0)
            return gaps;
    }
    if (load_syscall_filter() != 0)
        gaps |= kGapSyscallFilter;
    return gaps;
}

PolicyOutcome apply_policy(const PolicyRequest& request, char** environ)
{
    PreparedPolicy policy(request, environ);
    const unsigned gaps = policy.apply();
    PolicyOutcome outcome;
    outcome.complete = gaps == 0;
    outcome.missing = describe_gaps(gaps);
    outcome.environment = policy.environment_entries();
    return outcome;
}

}  // namespace sandbox
