// SPDX-License-Identifier: GPL-3.0-or-later
// Names of signals as the output shows them ("SIGSEGV").
#pragma once

#include <string>

namespace scan_all {

// The conventional name of `signal`; "SIGRTMIN+n" for real-time signals and
// "SIG" followed by the number for one without a name.
std::string signal_name(int signal);

}  // namespace scan_all
