// SPDX-License-Identifier: GPL-3.0-or-later
#include "scan_all/process/child_process.h"

#include "exit_status/exit_status.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <linux/close_range.h>
#include <memory>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace scan_all {
namespace {

// How long a killed child is waited for before it is given up on: SIGKILL
// ends a process at once unless it is stuck in the kernel.
constexpr int kReapWaitMilliseconds = 5000;

struct ChildSetup
{
    const char* path;
    char* const* argv;
    int stdin_fd, stdout_fd, stderr_fd;
    const int* passed;  // placed at 3, 4, ...
    unsigned passed_count;
    const char* working_folder;  // or null
    pid_t parent;
    int error = 0;  // set by the child when it gives up; the parent reads it after the exec or exit
};

// Places the descriptors of `setup.passed` at 3, 4, ...: each is first
// copied above all of them, so that placing one cannot overwrite another
// still to be placed; the copies close on exec. Returns 0 or an errno value.
__attribute__((no_sanitize("address", "undefined"))) int place_passed(const ChildSetup& setup) noexcept
{
    const int first_free = 3 + static_cast<int>(setup.passed_count);
    int copies[8];
    if (setup.passed_count > sizeof copies / sizeof copies[0])
        return EINVAL;
    for (unsigned i = 0; i < setup.passed_count; ++i) {
        copies[i] = setup.passed[i] < 0 ? -1 : ::fcntl(setup.passed[i], F_DUPFD_CLOEXEC, first_free);
        if (setup.passed[i] >= 0 && copies[i] < 0)
            return errno;
    }
    for (unsigned i = 0; i < setup.passed_count; ++i) {
        const int target = 3 + static_cast<int>(i);
        // A hole: whatever descriptor of ours is there closes at exec.
        if (copies[i] < 0) {
            ::fcntl(target, F_SETFD, FD_CLOEXEC);
            continue;
        }
        // dup2 clears close-on-exec on its target.
        if (::dup2(copies[i], target) < 0)
            return errno;
    }
    return 0;
}

// The child's own stack: it shares our memory until its exec (as
// posix_spawn's child does), so it needs no copy of our pages and the start
// of a scan costs no more than with posix_spawn.
constexpr std::size_t kChildStackBytes = 256u << 10;

// For kernels before 5.11, which lack close_range.
void mark_close_on_exec_one_by_one(unsigned first) noexcept
{
    rlimit limit{};
    const rlim_t last = ::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < 65536 ? limit.rlim_cur : 65536;
    for (int fd = static_cast<int>(first); static_cast<rlim_t>(fd) < last; ++fd)
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
}

// Runs in the child between clone and exec, on its own stack in our memory
// while we wait: system calls only, and no sanitizer bookkeeping, which would
// be done in our memory on the child's behalf.
[[noreturn]] __attribute__((no_sanitize("address", "undefined"))) void become_scanner(ChildSetup& setup) noexcept
{
    int error = 0;
    // Its own session: no terminal's signals, and no process group of ours
    // for it or its descendants to join.
    if (::setsid() < 0)
        error = errno;
    // Dies with us, even when we die of SIGKILL. A parent that died before
    // the call was made leaves the child with another parent.
    if (!error && ::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0)
        error = errno;
    if (!error && ::getppid() != setup.parent)
        ::_exit(sandbox::kExitNotFound);
    if (!error && (::dup2(setup.stdin_fd, 0) < 0 || ::dup2(setup.stdout_fd, 1) < 0 || ::dup2(setup.stderr_fd, 2) < 0))
        error = errno;
    if (!error)
        error = place_passed(setup);
    if (!error && setup.working_folder && ::chdir(setup.working_folder) != 0)
        error = errno;
    const unsigned first_closed = 3 + setup.passed_count;
    if (!error) {
        // Every signal at its default, none blocked: the child must not keep
        // our ignored SIGPIPE or our blocked termination signals.
        for (int signal = 1; signal < NSIG; ++signal)
            ::signal(signal, SIG_DFL);
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        // Descriptors that we inherited without close-on-exec stay with us.
        if (::syscall(SYS_close_range, first_closed, ~0u, CLOSE_RANGE_CLOEXEC) != 0)
            mark_close_on_exec_one_by_one(first_closed);
    }
    if (!error) {
        ::execve(setup.path, setup.argv, environ);
        error = errno;
    }
    // Not run, as env(1) says it; the parent tells why from `error`.
    setup.error = error;
    ::_exit(sandbox::kExitNotFound);
}

__attribute__((no_sanitize("address", "undefined"))) int child_main(void* setup)
{
    become_scanner(*static_cast<ChildSetup*>(setup));
}

// Reaps `pid`, waiting at most kReapWaitMilliseconds; false when it has not
// ended by then. A killed child dies at once; it is only never waited for
// without a bound.
bool reap_within_bound(pid_t pid, siginfo_t* info) noexcept
{
    for (int waited = 0;; ++waited) {
        *info = siginfo_t{};
        const int result = ::waitid(P_PID, static_cast<id_t>(pid), info, WEXITED | WNOHANG);
        if (result != 0 && errno == EINTR)
            continue;
        if (result != 0 || info->si_pid != 0)
            return true;  // reaped, or reaped elsewhere
        if (waited >= kReapWaitMilliseconds)
            return false;
        const timespec pause{0, 1000000};
        ::nanosleep(&pause, nullptr);
    }
}

ChildEnd end_of(const siginfo_t& info) noexcept
{
    ChildEnd end;
    if (info.si_code == CLD_EXITED)
        end.exit_status = info.si_status;
    else
        end.signal = info.si_status;
    return end;
}

// Through the system call: glibc 2.36's <sys/pidfd.h> lacks C linkage.
int open_pidfd(pid_t pid) noexcept
{
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
}

}  // namespace

void throw_start_failure(int error)
{
    if (error == EMFILE || error == ENFILE || error == EAGAIN || error == ENOMEM)
        throw ShortOfResources(std::strerror(error));
    throw Error(std::strerror(error));
}

ChildProcess ChildProcess::spawn(const std::vector<std::string>& argv, int stdout_fd, int stderr_fd,
                                 const std::vector<int>& passed, const char* working_folder)
{
    std::vector<char*> arguments;
    for (const std::string& argument : argv)
        arguments.push_back(const_cast<char*>(argument.c_str()));
    arguments.push_back(nullptr);

    const io::UniqueFd null(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    if (!null.valid())
        throw_start_failure(errno);
    const std::unique_ptr<char[]> stack(new char[kChildStackBytes]);
    ChildSetup setup{arguments[0],  arguments.data(), null.get(), stdout_fd,       stderr_fd,
                     passed.data(), static_cast<unsigned>(passed.size()), working_folder, ::getpid()};
    // CLONE_VFORK: we go on once the child has run its exec or exited.
    const pid_t pid = ::clone(child_main, stack.get() + kChildStackBytes, CLONE_VM | CLONE_VFORK | SIGCHLD, &setup);
    if (pid < 0)
        throw_start_failure(errno);

    // Made before anything can fail, so the child is killed and reaped on
    // every way out of here.
    ChildProcess child(pid, io::UniqueFd(open_pidfd(pid)));
    // Without pidfds (older kernels, valgrind) the end is seen through SIGCHLD.
    if (!child.pidfd_.valid() && errno != ENOSYS)
        throw_start_failure(errno);
    if (setup.error)
        throw_start_failure(setup.error);
    return child;
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(other.pid_), pidfd_(std::move(other.pidfd_))
{
    other.pid_ = -1;
}

ChildProcess::~ChildProcess()
{
    if (pid_ < 0)
        return;
    kill();
    siginfo_t info;
    reap_within_bound(pid_, &info);
}

void ChildProcess::kill() noexcept
{
    // The child is not reaped yet, so its id still names it and its group.
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::kill(-pid_, SIGKILL);
    }
}

std::optional<ChildEnd> ChildProcess::try_reap() noexcept
{
    if (pid_ < 0)
        return std::nullopt;
    siginfo_t info{};
    // Look first without reaping: while the ended child is a zombie its id
    // cannot be reused, so killing its group cannot hit a stranger.
    int peeked;
    while ((peeked = ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT)) != 0
           && errno == EINTR) {
    }
    if (peeked != 0) {
        pid_ = -1;  // reaped elsewhere: nothing is known about its end
        return ChildEnd{};
    }
    if (info.si_pid == 0)
        return std::nullopt;
    ::kill(-pid_, SIGKILL);
    reap_within_bound(pid_, &info);
    pid_ = -1;
    return end_of(info);
}

}  // namespace scan_all
