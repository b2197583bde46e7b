// SPDX-License-Identifier: GPL-3.0-or-later
#include "scan_all/process/signals.h"

#include <csignal>
#include <cstring>
#include <sys/signalfd.h>
#include <unistd.h>

namespace scan_all {

namespace {

// Chooses the signals that end a run, turns their delivery into reads from a descriptor, and names
// them for output. The list from termination_signals() is meant for BlockedSignals, which blocks
// them so that they stay pending until take() reads them. Ignored signals are left out by their
// disposition at the time of the call.
bool ignored(int signal) noexcept
{
    struct sigaction action{};
    return ::sigaction(signal, nullptr, &action) == 0 && action.sa_handler == SIG_IGN;
}

}  // namespace

std::vector<int> termination_signals()
{
    std::vector<int> signals;
    for (const int signal : {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF,
                             SIGXCPU, SIGXFSZ, SIGIO, SIGPWR, SIGSTKFLT}) {
        if (!ignored(signal))
            signals.push_back(signal);
    }
    // A loop at run time, as glibc's SIGRTMIN and SIGRTMAX are not constants.
    for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) {
        if (!ignored(signal))
            signals.push_back(signal);
    }
    return signals;
}

BlockedSignals::BlockedSignals(const std::vector<int>& signals)
{
    sigset_t set;
    sigemptyset(&set);
    for (const int signal : signals)
        sigaddset(&set, signal);
    // Opened before blocking: if it fails, nothing is blocked and the signals still act as usual.
    io::UniqueFd fd(::signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK));
    if (fd.valid() && ::sigprocmask(SIG_BLOCK, &set, nullptr) == 0)
        fd_ = std::move(fd);
}

std::optional<int> BlockedSignals::take() noexcept
{
    signalfd_siginfo info{};
    // Non-blocking, so an empty queue fails the read and gives nothing.
    if (!fd_.valid() || ::read(fd_.get(), &info, sizeof info) != static_cast<ssize_t>(sizeof info))
        return std::nullopt;
    return static_cast<int>(info.ssi_signo);
}

std::string signal_name(int signal)
{
    // glibc calls this one by its System V name, POLL; the output has always
    // used the name that Linux documents it by.
    if (signal == SIGIO)
        return "SIGIO";
    if (const char* abbreviation = ::sigabbrev_np(signal))
        return std::string("SIG") + abbreviation;
    // With SIGRTMIN at 34, signal 36 becomes "SIGRTMIN+2".
    if (signal >= SIGRTMIN && signal <= SIGRTMAX)
        return signal == SIGRTMIN ? std::string("SIGRTMIN") : "SIGRTMIN+" + std::to_string(signal - SIGRTMIN);
    return "SIG" + std::to_string(signal);
}

}  // namespace scan_all
