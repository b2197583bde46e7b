// SPDX-License-Identifier: GPL-3.0-or-later
#include "client/child.h"

#include "client/error.h"
#include "text/terminal_text.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <linux/close_range.h>
#include <memory>
#include <pthread.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace client {
namespace {

// How long a killed child is waited for: SIGKILL ends a process at once
// unless it is stuck in the kernel.
constexpr int kReapWaitMilliseconds = 5000;

// The child's own stack: it shares our memory until its exec, as
// posix_spawn's child does.
constexpr std::size_t kChildStackBytes = 256u << 10;

// What the child is given; `error` is set by the child when it gives up,
// and read once the clone has returned (CLONE_VFORK: after its exec or exit).
struct ChildSetup
{
    const char* path;
    char* const* argv;
    int stdin_fd, stdout_fd, stderr_fd, progress_fd;  // all above 3
    pid_t parent;
    int error = 0;
};

// For kernels before 5.11, which lack close_range.
__attribute__((no_sanitize("address", "undefined"))) void mark_close_on_exec_one_by_one(unsigned first) noexcept
{
    rlimit limit{};
    const rlim_t last = ::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < 65536 ? limit.rlim_cur : 65536;
    for (int fd = static_cast<int>(first); static_cast<rlim_t>(fd) < last; ++fd)
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
}

// Runs in the child between clone and exec, on its own stack in our memory,
// with every signal blocked: system calls only, and no sanitizer
// bookkeeping, which would be done in our memory on the child's behalf.
[[noreturn]] __attribute__((no_sanitize("address", "undefined"))) void become_scan_all(ChildSetup& setup) noexcept
{
    int error = 0;
    // Its own session: no terminal's signals (a Ctrl-C meant for the host),
    // and a process group of its own to kill at its end.
    if (::setsid() < 0)
        error = errno;
    // SIGTERM when the thread that runs it ends without returning (the host
    // killed, the thread cancelled): plugin_scan_all then ends its scans.
    if (!error && ::prctl(PR_SET_PDEATHSIG, SIGTERM) != 0)
        error = errno;
    if (!error && ::getppid() != setup.parent)
        ::_exit(127);
    // dup2 clears close-on-exec on its target; the sources, all above 3,
    // close at the exec.
    if (!error
        && (::dup2(setup.stdin_fd, 0) < 0 || ::dup2(setup.stdout_fd, 1) < 0 || ::dup2(setup.stderr_fd, 2) < 0
            || ::dup2(setup.progress_fd, 3) < 0))
        error = errno;
    if (!error) {
        // Every signal at its default, then none blocked: plugin_scan_all
        // keeps a signal that it finds ignored ignored, and must end on
        // SIGTERM.
        for (int signal = 1; signal < NSIG; ++signal)
            ::signal(signal, SIG_DFL);
        // The host's descriptors without close-on-exec stay with the host.
        if (::syscall(SYS_close_range, 4u, ~0u, CLOSE_RANGE_CLOEXEC) != 0)
            mark_close_on_exec_one_by_one(4);
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        ::execve(setup.path, setup.argv, environ);
        error = errno;
    }
    setup.error = error;
    ::_exit(127);
}

__attribute__((no_sanitize("address", "undefined"))) int child_main(void* setup)
{
    become_scan_all(*static_cast<ChildSetup*>(setup));
}

// A copy of `fd` numbered above 3, closed on exec, so that placing the
// child's descriptors at 0 to 3 cannot overwrite one still to be placed.
io::UniqueFd above_three(int fd)
{
    io::UniqueFd copy(::fcntl(fd, F_DUPFD_CLOEXEC, 4));
    if (!copy.valid())
        throw Error(std::string("cannot copy a descriptor for plugin_scan_all: ") + std::strerror(errno));
    return copy;
}

// Every signal blocked on this thread while it lives, so that no handler of
// the host's runs in the child, which shares our memory until its exec.
class AllSignalsBlocked
{
public:
    AllSignalsBlocked() noexcept
    {
        sigset_t all;
        sigfillset(&all);
        ::pthread_sigmask(SIG_SETMASK, &all, &saved_);
    }
    ~AllSignalsBlocked() { ::pthread_sigmask(SIG_SETMASK, &saved_, nullptr); }
    AllSignalsBlocked(const AllSignalsBlocked&) = delete;
    AllSignalsBlocked& operator=(const AllSignalsBlocked&) = delete;

private:
    sigset_t saved_;
};

// The child is a clone child (no exit signal): only __WALL waits for it.
int wait_for(pid_t pid, siginfo_t* info, int options) noexcept
{
    int result;
    while ((result = ::waitid(P_PID, static_cast<id_t>(pid), info, options | WEXITED | __WALL)) != 0
           && errno == EINTR) {
    }
    return result;
}

// Reaps `pid`, waiting at most kReapWaitMilliseconds.
void reap_within_bound(pid_t pid, siginfo_t* info) noexcept
{
    for (int waited = 0; waited < kReapWaitMilliseconds; ++waited) {
        *info = siginfo_t{};
        if (wait_for(pid, info, WNOHANG) != 0 || info->si_pid != 0)
            return;
        const timespec pause{0, 1000000};
        ::nanosleep(&pause, nullptr);
    }
}

}  // namespace

Child::Child(const std::vector<std::string>& argv, int stdout_fd, int stderr_fd, int progress_fd)
{
    std::vector<char*> arguments;
    for (const std::string& argument : argv)
        arguments.push_back(const_cast<char*>(argument.c_str()));
    arguments.push_back(nullptr);
    const io::UniqueFd null(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    if (!null.valid())
        throw Error(std::string("cannot open /dev/null for plugin_scan_all: ") + std::strerror(errno));
    const io::UniqueFd in = above_three(null.get()), out = above_three(stdout_fd), err = above_three(stderr_fd),
                       progress = above_three(progress_fd);
    const std::unique_ptr<char[]> stack(new char[kChildStackBytes]);
    ChildSetup setup{arguments[0], arguments.data(), in.get(), out.get(), err.get(), progress.get(), ::getpid()};
    int fd = -1;
    pid_t pid;
    {
        const AllSignalsBlocked blocked;
        // CLONE_VFORK: we go on once the child has run its exec or exited.
        // No exit signal: the host's SIGCHLD handling never sees it.
        pid = ::clone(child_main, stack.get() + kChildStackBytes, CLONE_VM | CLONE_VFORK | CLONE_PIDFD, &setup, &fd);
        if (pid < 0 && errno == EINVAL) {
            fd = -1;
            pid = ::clone(child_main, stack.get() + kChildStackBytes, CLONE_VM | CLONE_VFORK, &setup);
        }
    }
    if (pid < 0)
        throw Error(std::string("cannot start plugin_scan_all: ") + std::strerror(errno));
    pid_ = pid;
    pidfd_.reset(fd);
    if (setup.error) {
        siginfo_t info;
        reap_within_bound(pid_, &info);
        pid_ = -1;
        throw Error("cannot run '" + textlib::terminal_text(argv[0]) + "': " + std::strerror(setup.error));
    }
}

Child::~Child()
{
    if (pid_ < 0)
        return;
    kill();
    siginfo_t info;
    reap_within_bound(pid_, &info);
}

void Child::terminate() noexcept
{
    // Not reaped yet, so the id still names the child.
    if (pid_ > 0)
        ::kill(pid_, SIGTERM);
}

void Child::kill() noexcept
{
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::kill(-pid_, SIGKILL);
    }
}

bool Child::try_reap(ChildEnd& end) noexcept
{
    if (pid_ < 0)
        return false;
    siginfo_t info{};
    // Looked at first without reaping: while the ended child is a zombie its
    // id cannot be reused, so killing its group cannot hit a stranger.
    if (wait_for(pid_, &info, WNOHANG | WNOWAIT) != 0) {
        pid_ = -1;  // reaped elsewhere: nothing is known about its end
        end = ChildEnd{};
        return true;
    }
    if (info.si_pid == 0)
        return false;
    ::kill(-pid_, SIGKILL);
    reap_within_bound(pid_, &info);
    pid_ = -1;
    end = ChildEnd{};
    if (info.si_code == CLD_EXITED)
        end.exit_status = info.si_status;
    else
        end.signal = info.si_status;
    return true;
}

}  // namespace client
