// SPDX-License-Identifier: GPL-3.0-or-later
// How a child process ended.
#pragma once

#include <optional>

namespace scan_all {

struct ChildEnd
{
    std::optional<int> exit_status;  // set when it exited
    std::optional<int> signal;       // set when a signal ended it
    bool timed_out = false;          // we killed it at its deadline
};

}  // namespace scan_all
