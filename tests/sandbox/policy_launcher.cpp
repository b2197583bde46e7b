// SPDX-License-Identifier: GPL-3.0-or-later
// Runs a program under the scan sandbox's policy, as the sandbox's own
// program does but without its PID namespace, for the policy's tests:
//   policy_launcher <bundle> <program> [<argument>...]
// Without root it first makes a user namespace of its own, where it may
// mount. What of the policy could not be had goes to stderr as one line
// "policy_launcher: missing: ..." before the program runs.
#include "sandbox/policy/policy.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <string>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

bool write_text(const char* path, const std::string& text)
{
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    return written;
}

// Maps the user to root of a new user namespace.
bool enter_user_namespace()
{
    const uid_t uid = ::getuid();
    const gid_t gid = ::getgid();
    return ::unshare(CLONE_NEWUSER) == 0 && write_text("/proc/self/setgroups", "deny")
        && write_text("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1")
        && write_text("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1");
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: policy_launcher <bundle> <program> [<argument>...]\n");
        return 2;
    }
    if (::geteuid() != 0 && !enter_user_namespace())
        std::fprintf(stderr, "policy_launcher: no user namespace: %s\n", std::strerror(errno));
    const sandbox::PolicyOutcome outcome = sandbox::apply_policy({argv[1], argv[2]}, environ);
    if (!outcome.complete)
        std::fprintf(stderr, "policy_launcher: missing: %s\n", outcome.missing.c_str());
    std::vector<char*> environment;
    for (const std::string& entry : outcome.environment)
        environment.push_back(const_cast<char*>(entry.c_str()));
    environment.push_back(nullptr);
    ::execve(argv[2], argv + 2, environment.data());
    std::fprintf(stderr, "policy_launcher: cannot run %s: %s\n", argv[2], std::strerror(errno));
    return 127;
}
