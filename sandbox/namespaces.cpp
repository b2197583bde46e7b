// SPDX-License-Identifier: GPL-3.0-or-later
#include "sandbox/namespaces.h"

#include "sandbox/policy/child_safe.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

namespace sandbox {
namespace {

constexpr int kOwnNamespaces = CLONE_NEWNS | CLONE_NEWPID;

// The lines of /proc/self/uid_map and gid_map that map the caller's ids to
// themselves, made before the ids read as the overflow ones.
struct SelfMapping
{
    char uid_line[32];
    char gid_line[32];
};

SelfMapping self_mapping() noexcept
{
    SelfMapping mapping;
    std::snprintf(mapping.uid_line, sizeof mapping.uid_line, "%u %u 1\n", ::geteuid(), ::geteuid());
    std::snprintf(mapping.gid_line, sizeof mapping.gid_line, "%u %u 1\n", ::getegid(), ::getegid());
    return mapping;
}

SANDBOX_CHILD_SAFE int write_file(const char* path, const char* text) noexcept
{
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    const std::size_t length = std::strlen(text);
    const ssize_t written = ::write(fd, text, length);
    const int error = written < 0 ? errno : static_cast<std::size_t>(written) != length ? EIO : 0;
    ::close(fd);
    return error;
}

// In the new user namespace: a process without the right to set groups may
// map its group only once setgroups is denied. System calls only.
SANDBOX_CHILD_SAFE int map_to_self(const SelfMapping& mapping) noexcept
{
    if (int error = write_file("/proc/self/uid_map", mapping.uid_line))
        return error;
    if (int error = write_file("/proc/self/setgroups", "deny"))
        return error;
    return write_file("/proc/self/gid_map", mapping.gid_line);
}

struct Probe
{
    SelfMapping mapping;
    bool user_namespace;
    int error = 0;  // set by the probing child before it ends
};

// The probing child, which shares our memory until it ends: system calls
// only, and no sanitizer bookkeeping.
SANDBOX_CHILD_SAFE int probe_child(void* argument)
{
    Probe& probe = *static_cast<Probe*>(argument);
    int error = probe.user_namespace ? map_to_self(probe.mapping) : 0;
    if (!error)
        error = mount_private_proc();
    probe.error = error;
    ::_exit(0);
}

// Starts the probing child in new namespaces and reaps it: 0 or an errno
// value; `*started` tells whether the namespaces were made.
int probe_with(int namespaces, bool* started) noexcept
{
    Probe probe{self_mapping(), (namespaces & CLONE_NEWUSER) != 0};
    alignas(16) char stack[16384];
    // CLONE_VFORK: we go on once it has ended; CLONE_VM: no copy of our pages.
    const pid_t pid = ::clone(probe_child, stack + sizeof stack, CLONE_VM | CLONE_VFORK | namespaces | SIGCHLD, &probe);
    *started = pid > 0;
    if (pid < 0)
        return errno;
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    return probe.error;
}

}  // namespace

int enter_namespaces() noexcept
{
    // Root (or a caller with the right) needs no user namespace.
    if (::unshare(kOwnNamespaces) == 0)
        return 0;
    if (errno != EPERM)
        return errno;
    const SelfMapping mapping = self_mapping();
    if (::unshare(CLONE_NEWUSER | kOwnNamespaces) != 0)
        return errno;
    return map_to_self(mapping);
}

SANDBOX_CHILD_SAFE int mount_private_proc() noexcept
{
    // Where / is shared (systemd makes it so), a mount below it would
    // otherwise show in the namespaces of its peers.
    // (No source or type is read for a change of propagation; "none" gives
    // memcheck strings to look at.)
    if (::mount("none", "/", "none", MS_REC | MS_PRIVATE, nullptr) != 0)
        return errno;
    if (::mount("proc", "/proc", "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr) != 0)
        return errno;
    return 0;
}

int namespaces_available() noexcept
{
    // As enter_namespaces does: a user namespace only where the others
    // cannot be had without one.
    bool started = false;
    const int error = probe_with(kOwnNamespaces, &started);
    return !started && error == EPERM ? probe_with(CLONE_NEWUSER | kOwnNamespaces, &started) : error;
}

}  // namespace sandbox
