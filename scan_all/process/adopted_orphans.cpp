// SPDX-License-Identifier: GPL-3.0-or-later
#include "scan_all/process/adopted_orphans.h"

#include "io/unique_fd.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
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

// How long the last clean-up may take at most; killed processes die within
// microseconds, so this is only reached by one stuck in the kernel.
constexpr std::chrono::seconds kCleanUpBound{5};

// A small file from /proc, read in one go; empty when it cannot be read.
std::string read_proc_file(const std::string& path) noexcept
{
    std::string text;
    const io::UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file.valid())
        return text;
    try {
        char buffer[4096];
        for (;;) {
            const ssize_t n = ::read(file.get(), buffer, sizeof buffer);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            text.append(buffer, static_cast<std::size_t>(n));
        }
    } catch (...) {
    }
    return text;
}

// This process's children, the scanners it started and the orphans it
// adopted, as the kernel lists them for the calling thread (the only one).
// Reading one file costs the same however many processes the machine runs.
std::vector<pid_t> living_children() noexcept
{
    std::vector<pid_t> children;
    // No child at all, ended or not, needs no file read (a run that started
    // no scan): waitid tells, and with WNOWAIT reaps nothing.
    siginfo_t info{};
    if (::waitid(P_ALL, 0, &info, WEXITED | WSTOPPED | WCONTINUED | WNOHANG | WNOWAIT) != 0 && errno == ECHILD)
        return children;
    const std::string text = read_proc_file("/proc/self/task/" + std::to_string(::gettid()) + "/children");
    try {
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

struct Membership
{
    pid_t group = -1, session = -1;
};

// From /proc/<pid>/stat, "pid (comm) state ppid pgrp session ..."; comm may
// hold anything, so it is read after the last ')'.
Membership membership_of(pid_t pid) noexcept
{
    Membership found;
    const std::string text = read_proc_file("/proc/" + std::to_string(pid) + "/stat");
    const std::size_t close = text.rfind(')');
    if (close == std::string::npos)
        return found;
    char state = 0;
    int parent = 0, group = -1, session = -1;
    if (std::sscanf(text.c_str() + close + 1, " %c %d %d %d", &state, &parent, &group, &session) == 4) {
        found.group = group;
        found.session = session;
    }
    return found;
}

}  // namespace

AdoptedOrphans::AdoptedOrphans() noexcept
{
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
}

AdoptedOrphans::~AdoptedOrphans()
{
    // Killing a child hands its own children to us: repeat until none is left.
    const auto give_up = std::chrono::steady_clock::now() + kCleanUpBound;
    while (kill_leftovers([](pid_t) { return false; }) > 0 && std::chrono::steady_clock::now() < give_up) {
        const timespec pause{0, 200000};  // killed ones take a moment to die
        ::nanosleep(&pause, nullptr);
    }
}

std::size_t AdoptedOrphans::kill_leftovers(const std::function<bool(pid_t)>& is_scanner) noexcept
{
    const pid_t own_group = ::getpgrp();
    const pid_t own_session = ::getsid(0);
    // Never our own group or session, nor a running scanner's (each scanner
    // leads a session of its own, whose id is its pid).
    const auto may_kill = [&](pid_t id) { return id > 1 && id != own_group && id != own_session && !is_scanner(id); };
    std::size_t seen = 0;
    for (const pid_t pid : living_children()) {
        if (is_scanner(pid))
            continue;
        const Membership of = membership_of(pid);
        // In a running scanner's session: that scan's, which is not over yet.
        if (of.session > 0 && is_scanner(of.session))
            continue;
        ++seen;
        ::kill(pid, SIGKILL);
        if (may_kill(of.group))
            ::kill(-of.group, SIGKILL);
        if (of.session != of.group && may_kill(of.session))
            ::kill(-of.session, SIGKILL);
        ::waitpid(pid, nullptr, WNOHANG);
    }
    return seen;
}

}  // namespace scan_all
