// SPDX-License-Identifier: GPL-3.0-or-later
// How plugin_scan_all --describe judges a finished plugin_probe: a line
// that stands as a plain scan's would, with the probe's description, or a
// description that needs a plain scan of the module for its line.
#pragma once

#include "scan_all/result/scan_outcome.h"

#include <string>
#include <string_view>
#include <vector>

namespace scan_all {

// The words of "description_end".
namespace description_end {
inline constexpr std::string_view kDescribed = "described";   // the probe's line is the module's
inline constexpr std::string_view kNotLoaded = "not-loaded";  // the probe could not load the module
inline constexpr std::string_view kFailed = "failed";         // an audio class failed, or no verdict or line
inline constexpr std::string_view kBadDescription = "bad-description";  // the probe's line failed its check
inline constexpr std::string_view kCrashed = "crashed";       // a signal ended the probe
// A signal or an exit ended the probe as it released the module, after its line.
inline constexpr std::string_view kCrashedAtUnload = "crashed-at-unload";
inline constexpr std::string_view kTimeout = "timeout";       // the probe ran past its time limit
}  // namespace description_end

// Judges a finished probe of `path` as judge_scan judges a scanner, with the
// report made from the probe's answer (read_probe_answer); its description
// is the outcome's. With a verdict channel the verdict decides:
// "described" gives ok or no-audio-classes from the answer's classes,
// "failed" the reason of a module that could not be loaded (not-loaded). A
// probe that ran past its time limit before it told "stage loaded" is the
// module's line too (timeout): the module's loading hangs, and a plain scan
// would only hang again. Otherwise, where the probe did not answer with
// every audio class instantiated, the outcome holds only the description:
// the plain scan's outcome is to take it.
//
// A probe that a signal or an exit ended after "stage unload" (its line
// written, the module being released) keeps its line: the description, if
// usable, with crashed-at-unload, and the status of a scan that ended so.
// A probe that ended abnormally (a signal, an exit, its time limit) within
// an audio class's steps names that class in the outcome's culprit, with
// the step and the end in its audio_error, for a probe run again without
// it. `culprits` are those that earlier probes of the module named, which
// this one skipped: their audio_error is not a failure of the module, it
// is put in their place in the description (for the probe's "skipped")
// and they are counted in the description's culprits.
ScanOutcome judge_probe(std::string_view path, ChildOutput child, const std::vector<ProbeCulprit>& culprits = {});

// Whether `outcome`, from judge_probe, waits for a plain scan of its module.
bool needs_plain_scan(const ScanOutcome& outcome) noexcept;

// The members of a module that was not handed to the probe.
DescriptionMembers not_described();

}  // namespace scan_all
