// SPDX-License-Identifier: GPL-3.0-or-later
// Runs a program under the scan sandbox's policy, as the sandbox's own
// program does but without its PID namespace, for the policy's tests:
//   policy_launcher [--prepared [--no-policy]] <bundle> <program> [<argument>...]
// Without root it first makes a user namespace of its own, where it may
// mount. By default it applies the policy to itself (apply_policy) and
// becomes the program. With --prepared it makes a mount namespace of its own,
// prepares the policy (PreparedPolicy), starts the program's process with
// clone(CLONE_VM | CLONE_VFORK), which mounts a /proc of its own, applies the
// policy and runs the program, and
// hands on how that process ended; a SIGUSR2 that reaches it meanwhile is
// reported; --no-policy does all of that but apply the policy (for the
// benchmark: what the policy alone costs). What of the policy could not be
// had goes to stderr as one line "policy_launcher: missing: ..." before the
// program runs.
#include "sandbox/policy/policy.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <string>
#include <sys/mount.h>
#include <sys/wait.h>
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

int become_program(char** argv)
{
    const sandbox::PolicyOutcome outcome = sandbox::apply_policy({argv[0], argv[1]}, environ);
    if (!outcome.complete)
        std::fprintf(stderr, "policy_launcher: missing: %s\n", outcome.missing.c_str());
    std::vector<char*> environment;
    for (const std::string& entry : outcome.environment)
        environment.push_back(const_cast<char*>(entry.c_str()));
    environment.push_back(nullptr);
    ::execve(argv[1], argv + 1, environment.data());
    std::fprintf(stderr, "policy_launcher: cannot run %s: %s\n", argv[1], std::strerror(errno));
    return 127;
}

struct Child
{
    sandbox::PreparedPolicy* policy;
    bool apply;
    char** argv;
    int report;  // a pipe: the gaps, then the child's errno if execve failed
};

__attribute__((no_sanitize("address", "undefined"))) int child_main(void* argument)
{
    Child& child = *static_cast<Child*>(argument);
    // A /proc of its own, mounted after the policy was prepared, as the
    // sandbox's program mounts its namespace's.
    if (::mount("proc", "/proc", "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr) != 0)
        ::_exit(125);
    const unsigned gaps = child.apply ? child.policy->apply() : 0;
    (void)!::write(child.report, &gaps, sizeof gaps);
    ::execve(child.argv[1], child.argv + 1, child.apply ? child.policy->environment() : environ);
    const int error = errno;
    (void)!::write(child.report, &error, sizeof error);
    ::_exit(127);
}

int run_prepared(char** argv, bool apply)
{
    if (::unshare(CLONE_NEWNS) != 0 || ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        std::fprintf(stderr, "policy_launcher: no mount namespace: %s\n", std::strerror(errno));
        return 126;
    }
    sandbox::PreparedPolicy policy({argv[0], argv[1], true}, environ);
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0)
        return 126;
    sigset_t usr2;
    sigemptyset(&usr2);
    sigaddset(&usr2, SIGUSR2);
    ::sigprocmask(SIG_BLOCK, &usr2, nullptr);
    static char stack[256 * 1024];
    Child child{&policy, apply, argv, report[1]};
    const pid_t pid = ::clone(child_main, stack + sizeof stack, CLONE_VM | CLONE_VFORK | SIGCHLD, &child);
    ::close(report[1]);
    if (pid < 0)
        return 126;
    unsigned gaps = 0;
    int error = 0;
    if (::read(report[0], &gaps, sizeof gaps) == sizeof gaps && gaps != 0)
        std::fprintf(stderr, "policy_launcher: missing: %s\n", sandbox::describe_gaps(gaps).c_str());
    if (::read(report[0], &error, sizeof error) == sizeof error)
        std::fprintf(stderr, "policy_launcher: cannot run %s: %s\n", argv[1], std::strerror(error));
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    const timespec now{0, 0};
    if (::sigtimedwait(&usr2, nullptr, &now) == SIGUSR2)
        std::fprintf(stderr, "policy_launcher: got SIGUSR2\n");
    if (WIFSIGNALED(status)) {
        std::signal(WTERMSIG(status), SIG_DFL);
        ::raise(WTERMSIG(status));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 126;
}

}  // namespace

int main(int argc, char** argv)
{
    const bool prepared = argc > 1 && std::strcmp(argv[1], "--prepared") == 0;
    const bool no_policy = prepared && argc > 2 && std::strcmp(argv[2], "--no-policy") == 0;
    const int options = prepared + no_policy;
    if (argc < 3 + options) {
        std::fprintf(stderr, "usage: policy_launcher [--prepared [--no-policy]] <bundle> <program> [<argument>...]\n");
        return 2;
    }
    if (::geteuid() != 0 && !enter_user_namespace())
        std::fprintf(stderr, "policy_launcher: no user namespace: %s\n", std::strerror(errno));
    return prepared ? run_prepared(argv + 1 + options, !no_policy) : become_program(argv + 1);
}
