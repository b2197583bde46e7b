// SPDX-License-Identifier: GPL-3.0-or-later
// plugin_probe's line as plugin_scan_all reads it: the description, and the
// scan report that a plain scan of the same module prints. Module code can
// write on the probe's standard output as well, and the line is copied into
// the output as it stands: it is checked against the schema's probe_line
// first, without being built in memory.
#pragma once

#include "scan_all/result/scan_outcome.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace scan_all {

// The largest probe line read: the most of its stdout that a scan keeps.
// A probe's largest line, an audio class of 65,536 parameters each with its
// entry in a full list (an identifier, three texts of up to 128 characters,
// the step count, default value, unit and flags: 547 bytes with
// 128-character ASCII texts), comes to about 34 MiB; this leaves it nearly
// twice that.
inline constexpr std::size_t kMaxProbeLineBytes = 64u << 20;
// Its nesting is the schema's: 7 levels at most (a bus, in its list, in
// the buses of an audio class, in the class list, in the line).

struct ProbeAnswer
{
    std::string description;          // the probe's object, as it stands
    std::string plugins;              // the scanner's report of the same module, byte for byte
    std::size_t audio_classes = 0;    // the report's elements
    bool loaded = false;              // the module was loaded (its factory is not null)
    bool instantiation_failed = false;  // an audio class but a culprit has an audio_error
};

struct ProbeReading
{
    std::optional<ProbeAnswer> answer;  // set when the line is usable; it holds the line
    std::string problem;                // else what is wrong with it, a few words,
    std::string line;                   // and the line given back
};

// The answer in `line` (the probe's stdout without its newline, taken over)
// for the probe of `path`: usable when it is one JSON object with the
// members of the schema's probe_line, in its order, each of its type and
// form (so nested no deeper than it), no byte between the tokens,
// its "path" the lossy UTF-8 form of `path`. The report is made from the
// audio classes in the order listed, each with its name, vendor, uid, the
// path and its sub-categories joined with "|", written as plugin_scanner
// writes them. Holds the line, the report and one token at a time. The
// audio_error of a class among `culprits` (skipped by the probe) is not
// taken for a failure of the class.
ProbeReading read_probe_answer(std::string line, std::string_view path,
                               const std::vector<ProbeCulprit>& culprits = {});

}  // namespace scan_all
