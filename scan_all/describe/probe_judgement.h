// SPDX-License-Identifier: GPL-3.0-or-later
// How plugin_scan_all --describe judges a finished plugin_probe: a line
// that stands as a plain scan's would, with the probe's description, or a
// description that needs a plain scan of the module for its line.
#pragma once

#include "scan_all/result/scan_outcome.h"

#include <string>
#include <string_view>

namespace scan_all {

// The words of "description_end".
namespace description_end {
inline constexpr std::string_view kDescribed = "described";   // the probe's line is the module's
inline constexpr std::string_view kNotLoaded = "not-loaded";  // the probe could not load the module
inline constexpr std::string_view kFailed = "failed";         // an audio class failed, or no usable line
inline constexpr std::string_view kCrashed = "crashed";       // a signal ended the probe
inline constexpr std::string_view kTimeout = "timeout";       // the probe ran past its time limit
}  // namespace description_end

// Judges a finished probe as judge_scan judges a scanner, with the report
// made from the probe's answer; its description is the outcome's. Where the
// probe did not answer with every audio class instantiated, the outcome
// holds only the description: the plain scan's outcome is to take it.
ScanOutcome judge_probe(const ChildEnd& end, std::string out, bool stdout_complete, std::string err);

// Whether `outcome`, from judge_probe, waits for a plain scan of its module.
bool needs_plain_scan(const ScanOutcome& outcome) noexcept;

// The members of a module that was not handed to the probe.
DescriptionMembers not_described();

}  // namespace scan_all
