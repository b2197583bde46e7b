// SPDX-License-Identifier: GPL-3.0-or-later
// plugin_sandbox's own exit statuses, as env(1) and timeout(1) have them;
// every other status, and a death by signal, is the program's.
#pragma once

namespace sandbox {

enum ExitStatus : int
{
    kExitOwnFailure = 125,  // a bad command line, no namespace to be had, or a failure of our own
    kExitCannotRun = 126,   // the program was found but could not be run
    kExitNotFound = 127,    // no such program
};

}  // namespace sandbox
