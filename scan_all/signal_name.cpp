// SPDX-License-Identifier: GPL-3.0-or-later
#include "signal_name.h"

#include <csignal>
#include <cstring>

namespace scan_all {

std::string signal_name(int signal)
{
    // glibc calls this one by its System V name, POLL; the output has always
    // used the name that Linux documents it by.
    if (signal == SIGIO)
        return "SIGIO";
    if (const char* abbreviation = ::sigabbrev_np(signal))
        return std::string("SIG") + abbreviation;
    if (signal >= SIGRTMIN && signal <= SIGRTMAX)
        return signal == SIGRTMIN ? std::string("SIGRTMIN") : "SIGRTMIN+" + std::to_string(signal - SIGRTMIN);
    return "SIG" + std::to_string(signal);
}

}  // namespace scan_all
