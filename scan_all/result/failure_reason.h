// SPDX-License-Identifier: GPL-3.0-or-later
// Why a module has no result, as one word that a program can act on: the
// "reason" member of every failed, crashed or timeout line.
//
//   time-limit       the scan ran past its time limit
//   signal           the scanner was ended by a signal (the line's "signal")
//   exit-called      module code called exit or quick_exit (the scanner's status 4)
//   scanner-error    the scanner ended with another status than 0 or 4
//   bad-report       status 0 without a usable report line
//   not-a-bundle     no module directory at the path ("is not a module directory")
//   load-failed      the loader refused the binary ("dlopen failed.")
//   no-entry-point   the binary exports no ModuleEntry, ModuleExit or GetPluginFactory
//   entry-failed     ModuleEntry returned false
//   no-factory       GetPluginFactory gave no factory
//   exception        module code threw (a std::exception or anything else)
//   not-loaded       another reason of the library's for not scanning
//   listing-option   the path --list, which the scanner reads as its option
//   empty-path       the empty path
//   no-bundles       a folder that holds no bundle, or cannot be read
//   no-binary        a bundle without the binary folder of this machine
#pragma once

#include "scan_all/result/scan_outcome.h"

#include <string_view>

namespace scan_all {

// The reason of a scan that ended with `status` as `end` tells, having
// written `err` on stderr; empty for ok and no-audio-classes. Read from the
// library's and the scanner's documented lines only.
std::string_view scan_failure_reason(ScanStatus status, const ChildEnd& end, std::string_view err) noexcept;

}  // namespace scan_all
