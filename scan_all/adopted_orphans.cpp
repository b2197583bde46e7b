#include "adopted_orphans.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <ctime>
#include <unistd.h>
#include <vector>

namespace scan_all {
namespace {

// The parent's id from /proc/<pid>/stat, "pid (comm) state ppid ...";
// comm may hold anything, so it is read after the last ')'.
pid_t parent_of(const char* pid) noexcept
{
    const std::string path = std::string("/proc/") + pid + "/stat";
    FILE* file = std::fopen(path.c_str(), "re");
    if (!file)
        return -1;
    char text[1024];
    const std::size_t length = std::fread(text, 1, sizeof text - 1, file);
    std::fclose(file);
    text[length] = '\0';
    const char* close = nullptr;
    for (const char* p = text; *p; ++p) {
        if (*p == ')')
            close = p;
    }
    char state = 0;
    int parent = -1;
    if (!close || std::sscanf(close + 1, " %c %d", &state, &parent) != 2)
        return -1;
    return parent;
}

std::vector<pid_t> living_children() noexcept
{
    std::vector<pid_t> children;
    const pid_t self = ::getpid();
    DIR* proc = ::opendir("/proc");
    if (!proc)
        return children;
    while (const dirent* entry = ::readdir(proc)) {
        const pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
        if (pid > 0 && parent_of(entry->d_name) == self) {
            try {
                children.push_back(pid);
            } catch (...) {
            }
        }
    }
    ::closedir(proc);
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
    // /proc is read only while children are still alive.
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
