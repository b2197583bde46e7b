#include "adopted_orphans.h"

#include "unique_fd.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace scan_all {
namespace {

// This process's children, the scanners it started and the orphans it
// adopted, as the kernel lists them for the calling thread (the only one).
// Reading one file costs the same however many processes the machine runs.
std::vector<pid_t> living_children() noexcept
{
    std::vector<pid_t> children;
    const std::string path = "/proc/self/task/" + std::to_string(::gettid()) + "/children";
    const io::UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file.valid())
        return children;
    try {
        std::string text;
        char buffer[4096];
        for (;;) {
            const ssize_t n = ::read(file.get(), buffer, sizeof buffer);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            text.append(buffer, static_cast<std::size_t>(n));
        }
        // "pid pid ... " with a space after each.
        for (const char* p = text.c_str(); *p;) {
            char* end = nullptr;
            const long pid = std::strtol(p, &end, 10);
            if (end == p)
                break;
            children.push_back(static_cast<pid_t>(pid));
            p = end;
        }
    } catch (...) {
        // Out of memory: the children found so far are killed first.
    }
    return children;
}

}  // namespace

AdoptedOrphans::AdoptedOrphans() noexcept
{
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
}

AdoptedOrphans::~AdoptedOrphans()
{
    // Killing a child hands its own children to us: repeat until none is left.
    // The list is read only while children are still alive.
    for (;;) {
        const pid_t reaped = ::waitpid(-1, nullptr, WNOHANG);
        if (reaped < 0 && errno == ECHILD)
            return;
        if (reaped != 0)
            continue;
        for (const pid_t pid : living_children())
            ::kill(pid, SIGKILL);
        const timespec pause{0, 1000000};  // killed ones take a moment to die
        ::nanosleep(&pause, nullptr);
    }
}

void AdoptedOrphans::reap_ended(const std::function<bool(pid_t)>& is_scanner) noexcept
{
    for (;;) {
        siginfo_t info{};
        if (::waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid == 0)
            return;
        if (is_scanner(info.si_pid))
            return;
        ::waitpid(info.si_pid, nullptr, 0);
    }
}

}  // namespace scan_all
