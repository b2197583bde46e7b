// SPDX-License-Identifier: GPL-3.0-or-later
// Signals taken as a readable descriptor instead of being delivered, so that
// the loop that watches the children sees them like any other event.
#pragma once

#include "unique_fd.h"

#include <optional>
#include <vector>

namespace scan_all {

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

}  // namespace scan_all
