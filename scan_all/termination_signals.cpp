#include "termination_signals.h"

#include <csignal>
#include <sys/signalfd.h>
#include <unistd.h>

namespace scan_all {

TerminationSignals::TerminationSignals()
{
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGHUP);
    UniqueFd fd(::signalfd(-1, &signals, SFD_CLOEXEC | SFD_NONBLOCK));
    if (fd.valid() && ::sigprocmask(SIG_BLOCK, &signals, nullptr) == 0)
        fd_ = std::move(fd);
}

std::optional<int> TerminationSignals::take() noexcept
{
    signalfd_siginfo info{};
    if (::read(fd_.get(), &info, sizeof info) != static_cast<ssize_t>(sizeof info))
        return std::nullopt;
    return static_cast<int>(info.ssi_signo);
}

}  // namespace scan_all
