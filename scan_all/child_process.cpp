#include "child_process.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <memory>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>

extern char** environ;

namespace scan_all {
namespace {

struct FileActions
{
    posix_spawn_file_actions_t actions;
    FileActions() { posix_spawn_file_actions_init(&actions); }
    ~FileActions() { posix_spawn_file_actions_destroy(&actions); }
    FileActions(const FileActions&) = delete;
    FileActions& operator=(const FileActions&) = delete;
};

struct SpawnAttributes
{
    posix_spawnattr_t attributes;
    SpawnAttributes() { posix_spawnattr_init(&attributes); }
    ~SpawnAttributes() { posix_spawnattr_destroy(&attributes); }
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;
};

// Own process group (so the whole group can be killed), every signal at its
// default action and none blocked: the child must not inherit our ignored
// SIGPIPE or our blocked termination signals.
int set_up_attributes(posix_spawnattr_t* attributes)
{
    sigset_t all, none;
    sigfillset(&all);
    sigemptyset(&none);
    if (int error = posix_spawnattr_setpgroup(attributes, 0))
        return error;
    if (int error = posix_spawnattr_setsigdefault(attributes, &all))
        return error;
    if (int error = posix_spawnattr_setsigmask(attributes, &none))
        return error;
    return posix_spawnattr_setflags(attributes,
                                    POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
}

int set_up_streams(posix_spawn_file_actions_t* actions, int stdout_fd, int stderr_fd)
{
    if (int error = posix_spawn_file_actions_addopen(actions, 0, "/dev/null", O_RDONLY, 0))
        return error;
    if (int error = posix_spawn_file_actions_adddup2(actions, stdout_fd, 1))
        return error;
    if (int error = posix_spawn_file_actions_adddup2(actions, stderr_fd, 2))
        return error;
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
    // Descriptors that we inherited without close-on-exec stay with us.
    return posix_spawn_file_actions_addclosefrom_np(actions, 3);
#else
    return 0;
#endif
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

std::optional<ChildProcess> ChildProcess::spawn(const std::vector<std::string>& argv, int stdout_fd,
                                                int stderr_fd, int* error)
{
    FileActions actions;
    SpawnAttributes attributes;
    if ((*error = set_up_streams(&actions.actions, stdout_fd, stderr_fd))
        || (*error = set_up_attributes(&attributes.attributes)))
        return std::nullopt;

    std::vector<char*> arguments;
    for (const std::string& argument : argv)
        arguments.push_back(const_cast<char*>(argument.c_str()));
    arguments.push_back(nullptr);

    pid_t pid = -1;
    *error = posix_spawn(&pid, arguments[0], &actions.actions, &attributes.attributes, arguments.data(), environ);
    if (*error)
        return std::nullopt;

    // Without pidfds (older kernels, valgrind) the end is seen through SIGCHLD.
    io::UniqueFd pidfd(open_pidfd(pid));
    if (!pidfd.valid() && errno != ENOSYS) {
        *error = errno;
        ::kill(-pid, SIGKILL);
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        return std::nullopt;
    }
    *error = 0;
    return ChildProcess(pid, std::move(pidfd));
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
    kill_group();
    while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
}

void ChildProcess::kill_group() noexcept
{
    // The child is not reaped yet, so its id still names its group.
    if (pid_ > 0)
        ::kill(-pid_, SIGKILL);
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
    kill_group();
    while (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED) != 0 && errno == EINTR) {
    }
    pid_ = -1;
    return end_of(info);
}

}  // namespace scan_all
