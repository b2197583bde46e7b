// SPDX-License-Identifier: GPL-3.0-or-later
#include "sandbox/policy/policy.h"

#include "sandbox/policy/environment.h"
#include "sandbox/policy/file_access.h"
#include "sandbox/policy/landlock_ruleset.h"
#include "sandbox/policy/private_folder.h"
#include "sandbox/policy/process_limits.h"
#include "sandbox/policy/syscall_filter.h"

#include <cerrno>
#include <cstring>

namespace sandbox {

namespace {

void add(std::string& list, const std::string& item)
{
    if (!item.empty())
        list += list.empty() ? item : "; " + item;
}

std::string failure(const char* what, int error)
{
    return std::string(what) + ": " + std::strerror(error);
}

// What an older Landlock leaves open that the rest of the policy does not
// close: files truncated anywhere (before ABI 3), signals to any process of
// the user (before ABI 6). Its network rules and scopes for sockets are
// doubled by the system-call filter, which refuses every socket.
std::string landlock_gaps(int abi)
{
    std::string gaps;
    if (abi < 3)
        add(gaps, "truncating files outside (Landlock ABI " + std::to_string(abi) + ")");
    if (abi < 6)
        add(gaps, "signals outside the scan (Landlock ABI " + std::to_string(abi) + ")");
    return gaps;
}

// Restricts the file system, TCP and the scopes. Mounts are refused from here on.
std::string restrict_with_landlock(const PolicyRequest& request, const PrivateFolder& folder, char** environ)
{
    const int abi = landlock::kernel_abi();
    if (abi == 0)
        return "Landlock (the kernel has none)";
    landlock::Ruleset rules(abi);
    if (!rules.valid())
        return failure("Landlock ruleset", errno);
    allow_file_access(rules, {request.bundle, request.program, folder.root, sanitizer_files(environ)});
    if (const int error = rules.restrict_self())
        return failure("Landlock", error);
    return landlock_gaps(abi);
}

}  // namespace

PolicyOutcome apply_policy(const PolicyRequest& request, char** environ)
{
    PolicyOutcome outcome;
    const PrivateFolder folder = make_private_folder(request.bundle, request.program, request.own_mount_namespace);
    if (folder.root.empty())
        add(outcome.missing, "private folder (" + folder.error + ")");
    if (folder.own_namespace)
        if (const int error = pin_own_proc_folder())
            add(outcome.missing, failure("own /proc folder", error));
    outcome.environment = allowed_environment(environ, folder);
    add(outcome.missing, apply_process_limits());
    add(outcome.missing, restrict_with_landlock(request, folder, environ));
    add(outcome.missing, load_syscall_filter());
    outcome.complete = outcome.missing.empty();
    return outcome;
}

}  // namespace sandbox
