// SPDX-License-Identifier: GPL-3.0-or-later
// The scan sandbox's policy, applied by a process to itself just before it
// runs the scanned program with execve: whatever the program and everything
// it starts do, they see a root of the scan's own that holds only the
// bundle, the program and the system's locations, read-only, and a private
// folder, the only place to write; they reach no network and no socket
// outside, and neither signal nor read a process outside the scan.
// docs/sandbox.md states the whole policy. This interface is what the
// sandbox's programs build on: it changes only together with them.
#pragma once

#include "sandbox/policy/landlock_ruleset.h"
#include "sandbox/policy/private_folder.h"
#include "sandbox/policy/scan_root.h"

#include <sched.h>
#include <string>
#include <vector>

namespace sandbox {

struct PolicyRequest
{
    std::string bundle;   // the bundle being scanned
    std::string program;  // the binary the caller executes next
    // The caller's mount namespace was made for this program alone and gives
    // no mount back to the one it came from (private or slave): the scan's
    // root is made there (and stays there, out of the scan's reach). Otherwise
    // the policy first makes the caller a mount namespace of its own.
    bool own_mount_namespace = false;
    // Further files and folders the scan may read (a host's grant), bound
    // read-only in its root.
    std::vector<std::string> readable{};
};

// What else a scan could share with the machine, each a namespace of its
// own: System V IPC and POSIX queues, the network (a loopback of its own,
// down, and nothing else), the host name. Gone with its last process.
inline constexpr int kIsolatedNamespaces = CLONE_NEWIPC | CLONE_NEWNET | CLONE_NEWUTS;

// The parts of the policy, one bit each, to say which could not be had.
enum PolicyGap : unsigned
{
    kGapPrivateFolder = 1u << 0,  // no mount namespace of its own or no tmpfs: no private folder
    kGapOwnProc = 1u << 1,        // the program's /proc/<pid> could not be kept
    kGapCoreDumps = 1u << 2,      // RLIMIT_CORE
    kGapFileSize = 1u << 3,       // RLIMIT_FSIZE
    kGapCapabilities = 1u << 4,   // capabilities kept
    kGapNoNewPrivs = 1u << 5,     // no_new_privs
    kGapLandlock = 1u << 6,       // no Landlock: the kernel has none, or refused the ruleset
    kGapTruncate = 1u << 7,       // Landlock before ABI 3: truncating files outside
    kGapSignals = 1u << 8,        // Landlock before ABI 6: signals outside the scan
    kGapSyscallFilter = 1u << 9,  // the kernel refused the system-call filter
    kGapOwnRoot = 1u << 10,       // no root of its own: the machine's files, as far as Landlock allows
    kGapMemfdExec = 1u << 11,     // memfds can be executed (no vm.memfd_noexec, or it could not be set)
    kGapSharedNamespaces = 1u << 12,  // IPC, network and host name shared with the machine
};

// The gaps that are said but leave a scan counted as sandboxed: an
// executable memfd runs, exec'd, under the same policy, and gives module code
// nothing it has not already (it may run what it writes into its own
// memory); and no user but root can forbid them.
inline constexpr unsigned kGapsSaidOnly = kGapMemfdExec;

// The gaps in words, "; "-separated (docs/sandbox.md has the list); empty
// for none.
std::string describe_gaps(unsigned gaps);

// The policy in two steps, for a caller that starts the program's process
// with clone(CLONE_VM | CLONE_VFORK), where only system calls are safe:
// made before the process starts, applied in it.
class PreparedPolicy
{
public:
    // Everything that allocates or reads files: the private folder's place,
    // the program's environment (the allow-listed part of `environ`, and the
    // private folders as HOME, TMPDIR and the XDG folders), the Landlock
    // ruleset with every rule that does not name the process itself.
    PreparedPolicy(const PolicyRequest& request, char** environ);

    // The program's whole environment for execve, NAME=value and a null
    // pointer after the last; it lives as long as this.
    char* const* environment() const noexcept { return pointers_.data(); }
    const std::vector<std::string>& environment_entries() const noexcept { return environment_; }

    // The process whose IPC, network and UTS namespaces (kIsolatedNamespaces)
    // the program joins, as a pidfd that stays open until apply() returns:
    // made for the scan, by a process of its own. Without one (-1), apply()
    // makes them.
    void join_isolated_namespaces(int pidfd) noexcept { isolated_namespaces_of_ = pidfd; }

    // How forbidding executable memfds (forbid_executable_memfds, in the
    // PID namespace made for the scan, by a process of its own) went: 0, or
    // the errno value, a gap. Not told: no PID namespace of the scan's own,
    // nothing to say.
    void forbade_executable_memfds(int error) noexcept { memfd_error_ = error; }

    // What the scan may meet in its root that it would not outside (links
    // of the bundle that lead out of it), a line each ("sandbox: ...").
    const std::vector<std::string>& notes() const noexcept { return root_.notes(); }

    // Applies the policy to the calling process, for it and everything it
    // starts: the scan's root and the private folder in it (a fresh tmpfs),
    // process bounds and no_new_privs, Landlock, the system-call filter
    // last. Call it once,
    // last before execve, in a single-threaded process that may mount in a
    // mount namespace of its own (root, or root of a user namespace of its
    // own) and has mounted its private /proc already if it has a PID
    // namespace. System calls only. The gaps: 0 when the whole policy holds;
    // whatever is missing, the rest holds.
    //
    // With `listener`, the filter hands each call it refuses to whoever holds
    // `*listener` (a close-on-exec descriptor, -1 where the kernel gives none:
    // then the calls are refused in the kernel), who must answer it with the
    // errno that find_notified_call (syscall_filter.h) gives: a process outside the
    // filter, out of the program's reach, that holds it until every process
    // under the filter is gone. The program must never get it.
    unsigned apply(int* listener = nullptr) noexcept;

    // The first step of apply(), taken on its own: the scan's root and the
    // private folder in it. A caller that has other work to wait for before
    // apply() (a process that makes the namespaces to join) takes this step
    // first; apply() then goes on from it. Same conditions as apply().
    void make_root() noexcept;

private:
    bool own_mount_namespace_;
    int isolated_namespaces_of_ = -1;
    int memfd_error_ = 0;
    enum class RootState
    {
        not_made,
        made,
        no_namespace,  // no mount namespace of its own to make it in
    };
    RootState root_state_ = RootState::not_made;
    unsigned made_gaps_ = 0;
    int folder_error_ = 0;
    std::vector<std::string> readable_;  // the request's and the sanitizer files: bound and allowed to read
    PrivateFolder folder_;
    ScanRoot root_;
    std::vector<std::string> environment_;
    std::vector<char*> pointers_;
    landlock::Ruleset rules_;
    unsigned known_gaps_ = 0;
};

struct PolicyOutcome
{
    bool complete = false;  // every part of the policy holds
    std::string missing;    // describe_gaps of what does not; empty when complete
    std::vector<std::string> environment;  // NAME=value, the program's whole environment for execve
};

// Both steps at once, for a caller that forked (any allocation is safe).
PolicyOutcome apply_policy(const PolicyRequest& request, char** environ);

// The bound on a scan's memory, or why there is none: not a part of the
// policy, since it depends on what the machine delegates. The same for every
// scan of a run: ask once.
std::string memory_bound();

}  // namespace sandbox
