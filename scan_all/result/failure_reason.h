// SPDX-License-Identifier: GPL-3.0-or-later
// Why a module has no result, as one word that a program can act on: the
// "reason" member of every failed, crashed or timeout line.
//
//   time-limit       the scan ran past its time limit
//   signal           the scanner was ended by a signal (the line's "signal")
//   exit-called      module code called exit or quick_exit (the scanner's status 4)
//   scanner-error    the scanner ended with another status than 0 or 4
//   bad-report       status 0 without a usable report line (not one line, or not as the scanner writes it)
//   no-verdict       status 0 without a usable verdict on the scanner's channel: module code ended
//                    it before the scanner could tell, or wrote on the channel itself
//   not-a-bundle     no module directory at the path
//   load-failed      the loader refused the binary
//   no-entry-point   the binary exports no ModuleEntry, ModuleExit or GetPluginFactory
//   entry-failed     ModuleEntry returned false
//   no-factory       GetPluginFactory gave no factory
//   exception        module code threw (a std::exception or anything else)
//   not-loaded       another reason of the library's for not scanning
//   listing-option   the path --list, which the scanner reads as its option
//   empty-path       the empty path
//   not-found        nothing at the path (no such file or folder, or a link to none)
//   no-bundles       a folder that holds no bundle, or cannot be read
//   no-binary        a bundle without the binary folder of this machine
#pragma once

#include "scan_all/result/scan_outcome.h"

#include <string_view>

namespace scan_all {

namespace reason {
inline constexpr std::string_view kTimeLimit = "time-limit";
inline constexpr std::string_view kSignal = "signal";
inline constexpr std::string_view kExitCalled = "exit-called";
inline constexpr std::string_view kScannerError = "scanner-error";
inline constexpr std::string_view kBadReport = "bad-report";
inline constexpr std::string_view kNoVerdict = "no-verdict";
inline constexpr std::string_view kNotLoaded = "not-loaded";
}  // namespace reason

// The reason of a child that did not end with status 0: time-limit, signal,
// exit-called or scanner-error; empty for one that did.
std::string_view end_reason(const ChildEnd& end) noexcept;

// The reason of a scan that could not load its module, from the library's
// lines that the scanner wrote on stderr, `err` (the reading of a scanner
// that tells no verdict): the first skip or exception line's, in the SDK's
// words, else not-loaded for any other line of the library's; empty when
// there is none. Module code can write such lines as well.
std::string_view library_reason(std::string_view err) noexcept;

// The reason that a verdict record's word names: the word itself where it is
// one of the library's (not-a-bundle, load-failed, no-entry-point,
// entry-failed, no-factory, exception, not-loaded), else not-loaded, as the
// library tells a reason that it has no word for.
std::string_view verdict_reason(std::string_view word) noexcept;

}  // namespace scan_all
