// SPDX-License-Identifier: GPL-3.0-or-later
// Which signals end a run the way SIGTERM does.
#pragma once

#include <vector>

namespace scan_all {

// The signals whose default action ends the process and that are sent from
// outside (SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGUSR1, SIGALRM, the real-time
// ones, ...), less those that were ignored when this process started: under
// nohup SIGHUP stays ignored, in a background job SIGINT does. Faults of our
// own code (SIGSEGV, SIGABRT, ...) are not among them.
std::vector<int> termination_signals();

}  // namespace scan_all
