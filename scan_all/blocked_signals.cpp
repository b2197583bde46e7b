// SPDX-License-Identifier: GPL-3.0-or-later
#include "blocked_signals.h"

#include <csignal>
#include <sys/signalfd.h>
#include <unistd.h>

namespace scan_all {

BlockedSignals::BlockedSignals(const std::vector<int>& signals)
{
    sigset_t set;
    sigemptyset(&set);
    for (const int signal : signals)
        sigaddset(&set, signal);
    // The descriptor comes first: if it cannot be made, the signals stay unblocked instead of
    // being held back with nothing to read them.
    io::UniqueFd fd(::signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK));
    if (fd.valid() && ::sigprocmask(SIG_BLOCK, &set, nullptr) == 0)
        fd_ = std::move(fd);
}

std::optional<int> BlockedSignals::take() noexcept
{
    signalfd_siginfo info{};
    // The descriptor is non-blocking: with no signal pending the read fails at once and gives
    // nullopt.
    if (!fd_.valid() || ::read(fd_.get(), &info, sizeof info) != static_cast<ssize_t>(sizeof info))
        return std::nullopt;
    return static_cast<int>(info.ssi_signo);
}

}  // namespace scan_all
