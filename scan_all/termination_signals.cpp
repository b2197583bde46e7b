// SPDX-License-Identifier: GPL-3.0-or-later
#include "termination_signals.h"

#include <csignal>

namespace scan_all {
namespace {

bool ignored(int signal) noexcept
{
    struct sigaction action{};
    // With a null new action sigaction changes nothing and only reads the disposition as it is at
    // this call; a failed query counts as not ignored.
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
    // Both ends belong to the range, whose bounds glibc gives only at run time.
    for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) {
        if (!ignored(signal))
            signals.push_back(signal);
    }
    return signals;
}

}  // namespace scan_all
