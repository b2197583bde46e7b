// SPDX-License-Identifier: GPL-3.0-or-later
#include "sandbox/policy/policy.h"

#include "sandbox/policy/child_safe.h"
#include "sandbox/policy/environment.h"
#include "sandbox/policy/file_access.h"
#include "sandbox/policy/process_limits.h"
#include "sandbox/policy/syscall_filter.h"
#include "scanlib/module_binary.h"

#include <cerrno>
#include <sched.h>
#include <sys/mount.h>

namespace sandbox {

namespace {

// What an older Landlock leaves open that the rest of the policy does not
// close. Its network rules and its abstract-socket scope are doubled by the
// system-call filter, which refuses every socket.
unsigned landlock_gaps(int abi) noexcept
{
    if (abi < 1)
        return kGapLandlock;
    // ABI 2 gives both bits, ABI 4 only kGapSignals, ABI 6 and later none.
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
    "own root (the scan sees the machine's files, as far as Landlock allows)",
    "memfds that cannot be executed (the kernel has no vm.memfd_noexec, or it could not be set)",
    "IPC, network and host name of its own",
};

// What the private folder must not hide: everything the scan reads.
std::vector<std::string> kept_visible(const PolicyRequest& request)
{
    std::vector<std::string> paths = {request.bundle, request.program,
                                      vst3_gui::module_binary_path(request.bundle)};
    paths.insert(paths.end(), request.readable.begin(), request.readable.end());
    return paths;
}

std::vector<std::string> readable_paths(const PolicyRequest& request, char** environ)
{
    std::vector<std::string> paths = request.readable;
    for (std::string& file : sanitizer_files(environ))
        paths.push_back(std::move(file));
    return paths;
}

// A mount namespace of the caller's own, a copy that receives the mounts of
// the one it leaves and gives nothing back. 0 or an errno value.
SANDBOX_CHILD_SAFE int enter_own_mount_namespace() noexcept
{
    if (::unshare(CLONE_NEWNS) != 0 || ::mount("none", "/", nullptr, MS_REC | MS_SLAVE, nullptr) != 0)
        return errno;
    return 0;
}

// The scan's IPC, network and UTS namespaces: joined where a process made
// them for it, else made. 0 or an errno value.
SANDBOX_CHILD_SAFE int isolate(int namespaces_of) noexcept
{
    if (namespaces_of >= 0 && ::setns(namespaces_of, kIsolatedNamespaces) == 0)
        return 0;
    return ::unshare(kIsolatedNamespaces) == 0 ? 0 : errno;
}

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
    : own_mount_namespace_(request.own_mount_namespace), readable_(readable_paths(request, environ)),
      folder_(kept_visible(request)), root_({request.bundle, request.program, readable_, folder_.root()}),
      environment_(allowed_environment(environ, folder_.root())), rules_(landlock::kernel_abi())
{
    for (std::string& entry : environment_)
        pointers_.push_back(entry.data());
    pointers_.push_back(nullptr);
    known_gaps_ = landlock_gaps(rules_.abi());
    if (!rules_.valid())
        known_gaps_ |= kGapLandlock;
    else
        allow_file_access(rules_, {request.bundle, request.program, root_.binary_target(), readable_});
}

SANDBOX_CHILD_SAFE void PreparedPolicy::make_root() noexcept
{
    if (root_state_ != RootState::not_made)
        return;
    made_gaps_ = 0;
    const bool own_namespace = own_mount_namespace_ || enter_own_mount_namespace() == 0;
    // Where the root cannot be made, the private folder is mounted where it
    // would be in it, over the machine's, and Landlock alone guards the rest.
    const bool own_root = own_namespace && root_.build() == 0;
    folder_error_ = own_namespace ? folder_.make() : EPERM;
    if (folder_error_ != 0)
        made_gaps_ |= kGapPrivateFolder;
    if (!own_root || root_.seal() != 0)
        made_gaps_ |= kGapOwnRoot;
    root_state_ = own_namespace ? RootState::made : RootState::no_namespace;
}

SANDBOX_CHILD_SAFE unsigned PreparedPolicy::apply(int* listener) noexcept
{
    make_root();
    unsigned gaps = known_gaps_ | made_gaps_;
    if (isolate(isolated_namespaces_of_) != 0)
        gaps |= kGapSharedNamespaces;
    const bool own_namespace = root_state_ == RootState::made;
    const int folder = folder_error_;
    if (memfd_error_ != 0)
        gaps |= kGapMemfdExec;
    if (!own_namespace || pin_own_proc_folder() != 0)
        gaps |= kGapOwnProc;
    gaps |= apply_process_limits();
    if (rules_.valid()) {
        allow_proc(rules_);
        if (folder == 0)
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
    // Copied, since policy and its strings end with this function.
    outcome.environment = policy.environment_entries();
    return outcome;
}

}  // namespace sandbox
