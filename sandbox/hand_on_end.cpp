// SPDX-License-Identifier: GPL-3.0-or-later
#include "sandbox/hand_on_end.h"

#include <csignal>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace sandbox {

void hand_on_end(int wait_status) noexcept
{
    if (WIFEXITED(wait_status))
        ::_exit(WEXITSTATUS(wait_status));
    const int signal = WTERMSIG(wait_status);
    // The program dumped its own core if it was to: none of ours, neither
    // into a file (the limit) nor to a core_pattern pipe (not dumpable).
    ::prctl(PR_SET_DUMPABLE, 0);
    rlimit core{};
    if (::getrlimit(RLIMIT_CORE, &core) == 0) {
        core.rlim_cur = 0;
        ::setrlimit(RLIMIT_CORE, &core);
    }
    struct sigaction default_action{};
    default_action.sa_handler = SIG_DFL;
    ::sigaction(signal, &default_action, nullptr);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
    ::raise(signal);
    // Only for a signal whose default action does not end a process, which
    // never killed the program.
    ::_exit(128 + signal);
}

}  // namespace sandbox
