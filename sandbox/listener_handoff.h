// SPDX-License-Identifier: GPL-3.0-or-later
// How the filter's listener, which the program's process gets when it loads
// the filter last before its execve, reaches plugin_sandbox: over a UNIX
// socket pair made beforehand, as SCM_RIGHTS. The program's process closes
// its copy before the execve (it is close-on-exec besides), so that the
// program never holds it.
#pragma once

namespace sandbox {

// Sends `listener` over `channel`. 0, or the errno value. System calls
// only, safe between clone(CLONE_VM | CLONE_VFORK) and execve.
int send_listener(int channel, int listener) noexcept;

// The listener that came over `channel` (close-on-exec), or -1 when none did.
int receive_listener(int channel) noexcept;

}  // namespace sandbox
