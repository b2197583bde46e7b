// SPDX-License-Identifier: GPL-3.0-or-later
// Signals: the ones that end a run, their delivery through a descriptor, and
// their names as the output shows them.
#pragma once

#include "io/unique_fd.h"
#include <optional>
#include <string>
#include <vector>

namespace scan_all {

// The signals whose default action ends the process and that are sent from
// outside (SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGUSR1, SIGALRM, the real-time
// ones, ...), less those that were ignored when this process started: under
// nohup SIGHUP stays ignored, in a background job SIGINT does. Faults of our
// own code (SIGSEGV, SIGABRT, ...) are not among them.
std::vector<int> termination_signals();

class BlockedSignals
{
public:
    // Blocks `signals` in this process (children get an empty mask) and opens
    // the descriptor. They stay blocked afterwards: a termination signal that
    // came in must not kill the process before it has cleaned up.
    explicit BlockedSignals(const std::vector<int>& signals);

    // -1 when the descriptor could not be made; the signals then keep their
    // usual delivery.
    int fd() const noexcept { return fd_.get(); }

    // The next signal that arrived, if any; never blocks.
    std::optional<int> take() noexcept;

private:
    io::UniqueFd fd_;
};

// The conventional name of `signal`; "SIGRTMIN+n" for real-time signals and
// "SIG" followed by the number for one without a name.
std::string signal_name(int signal);

}  // namespace scan_all
