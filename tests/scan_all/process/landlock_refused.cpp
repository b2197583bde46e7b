// SPDX-License-Identifier: GPL-3.0-or-later
// Runs a program where the kernel seems to offer less Landlock than it does:
//   landlock_refused none PROGRAM [ARG ...]      no Landlock at all (ENOSYS)
//   landlock_refused restrict PROGRAM [ARG ...]  a ruleset, but restricting
//                                                 oneself with it fails (EPERM)
// A system-call filter answers the calls so, for the program and all it
// starts, so that the tests see what a machine without Landlock gives.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <seccomp.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace {

constexpr int kCreateRuleset = 444, kRestrictSelf = 446;

int fail(const char* what, int error)
{
    std::fprintf(stderr, "landlock_refused: %s: %s\n", what, std::strerror(error));
    return 125;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3 || (std::strcmp(argv[1], "none") != 0 && std::strcmp(argv[1], "restrict") != 0)) {
        std::fprintf(stderr, "usage: landlock_refused none|restrict PROGRAM [ARG ...]\n");
        return 125;
    }
    const bool none = std::strcmp(argv[1], "none") == 0;
    scmp_filter_ctx filter = seccomp_init(SCMP_ACT_ALLOW);
    if (!filter)
        return fail("seccomp_init", ENOMEM);
    int error = none ? seccomp_rule_add(filter, SCMP_ACT_ERRNO(ENOSYS), kCreateRuleset, 0)
                     : seccomp_rule_add(filter, SCMP_ACT_ERRNO(EPERM), kRestrictSelf, 0);
    if (error == 0 && ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0)
        error = -errno;
    if (error == 0)
        error = seccomp_load(filter);
    seccomp_release(filter);
    if (error != 0)
        return fail("the filter", -error);
    ::execvp(argv[2], argv + 2);
    return fail(argv[2], errno);
}
