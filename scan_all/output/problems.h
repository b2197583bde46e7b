// SPDX-License-Identifier: GPL-3.0-or-later
// The modules that a person looks for to remove: those that crashed, timed
// out or failed, and the few words that say what went wrong with each.
#pragma once

#include "scan_all/result/scan_outcome.h"

#include <string>
#include <string_view>

namespace scan_all {

// Whether a module of `status` is a problem: crashed, timeout or failed.
constexpr bool is_problem(ScanStatus status) noexcept
{
    return status == ScanStatus::crashed || status == ScanStatus::timeout || status == ScanStatus::failed;
}

// What went wrong, from the "path", "signal", "diagnostics" and "reason" of
// a problem line: for a crash the signal's name ("SIGSEGV"); for a failure
// the library's own words after the module's path ("The shared library does
// not export ..."), the loader's line without the module's binary where the
// load failed ("file too short"; a dependency that it names stays named), or
// plugin_scan_all's own words for a path that it did not scan; else the
// reason word.
std::string problem_detail(std::string_view path, std::string_view signal, std::string_view diagnostics,
                           std::string_view reason_word);

}  // namespace scan_all
