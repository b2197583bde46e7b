// SIGINT, SIGTERM and SIGHUP as a readable descriptor, so that the loop that
// watches the children sees them like any other event and can clean up.
#pragma once

#include "unique_fd.h"

#include <optional>

namespace scan_all {

class TerminationSignals
{
public:
    // Blocks the three signals in this process (children get an empty mask)
    // and opens the descriptor. They stay blocked afterwards: a signal that
    // came in must not kill the process before it has cleaned up.
    TerminationSignals();

    // -1 when the descriptor could not be made; the signals then keep their
    // default action.
    int fd() const noexcept { return fd_.get(); }

    // The signal that arrived, once fd() is readable.
    std::optional<int> take() noexcept;

private:
    UniqueFd fd_;
};

}  // namespace scan_all
