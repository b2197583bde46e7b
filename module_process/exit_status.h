// SPDX-License-Identifier: GPL-3.0-or-later
// The scanner's exit statuses, which hosts rely on.
#pragma once

namespace plugin_scanner {

enum ExitStatus : int
{
    kExitSuccess = 0,        // listing or scan done, an empty report included
    kExitUsage = 2,          // no argument
    kExitSerialize = 3,      // the report could not be serialised
    kExitModuleExited = 4,   // module code called exit(), quick_exit() or pthread_exit() during the scan
    kExitOutputFailed = 101, // an argument is not valid UTF-8, or a write to stdout or stderr failed
};

}  // namespace plugin_scanner
