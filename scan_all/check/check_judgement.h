// SPDX-License-Identifier: GPL-3.0-or-later
// How plugin_scan_all --check judges a finished plugin_check: its object,
// checked before it is taken, for the module's "check"; or the check in
// which module code ended it, for a run without that check.
#pragma once

#include "scan_all/result/scan_outcome.h"

#include <string>
#include <string_view>
#include <vector>

namespace scan_all {

// The words of "check_end".
namespace check_end {
inline constexpr std::string_view kChecked = "checked";        // the checker's object is the module's
inline constexpr std::string_view kNotChecked = "not-checked";  // the plain scan found no audio class to check
inline constexpr std::string_view kNotLoaded = "not-loaded";    // the checker could not load the module
inline constexpr std::string_view kBadCheck = "bad-check";      // no verdict, or the object failed its check
inline constexpr std::string_view kCrashed = "crashed";         // a signal or an exit ended it outside a check
inline constexpr std::string_view kTimeout = "timeout";         // it ran past its time limit outside a check
}  // namespace check_end

// Judges a finished checker of `path`, which skipped the checks that
// `culprits` name (earlier runs of the module ended in them). One that a
// signal, an exit or its time limit ended within a check (its last stage
// record) names that check in the outcome's check_culprit, for a run
// without it; ended elsewhere, it is crashed or timeout. One that told
// "verdict checked" and exited with 0 gives its object: one line, a JSON
// object with "path" and "classes", each class with "uid" and "checks"
// ({"name", "result" of pass, fail or skip, "detail"}), in which each
// culprit's check, skipped, becomes "fail" with its detail.
ScanOutcome judge_check(std::string_view path, ChildOutput child, const std::vector<CheckCulprit>& culprits);

// The members of a module that was not handed to the checker.
CheckMembers not_checked();

}  // namespace scan_all
