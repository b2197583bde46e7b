// SPDX-License-Identifier: GPL-3.0-or-later
// The exit statuses of the programs, which hosts and plugin_scan_all read:
// each number in one place, for every program that ends with it or judges it.
#pragma once

namespace plugin_scanner {

// plugin_scanner's, which plugin_scan_module and plugin_probe end with too.
enum ExitStatus : int
{
    kExitSuccess = 0,        // listing or scan done, an empty report included
    kExitUsage = 2,          // no argument
    kExitSerialize = 3,      // the report could not be serialised
    kExitModuleExited = 4,   // module code called exit(), quick_exit() or pthread_exit() during the scan
    kExitOutputFailed = 101, // an argument is not valid UTF-8, or a write to stdout or stderr failed
};

}  // namespace plugin_scanner

namespace sandbox {

// plugin_sandbox's own, as env(1) and timeout(1) have them; every other
// status, and a death by signal, is the program's.
enum ExitStatus : int
{
    kExitOwnFailure = 125,  // a bad command line, no namespace to be had, or a failure of our own
    kExitCannotRun = 126,   // the program was found but could not be run
    kExitNotFound = 127,    // no such program
};

}  // namespace sandbox

namespace scan_all {

// plugin_scan_all's own: a module that cannot be scanned is told on its
// line, not by the status.
enum ExitStatus : int
{
    kExitDone = 0,        // every module has its line, whatever its status
    kExitFailure = 1,     // the scanner cannot be run, or the output cannot be written
    kExitUsage = 2,       // the command line is not usable
    kExitBySignal = 128,  // plus the number of the termination signal
};

}  // namespace scan_all
