// SPDX-License-Identifier: GPL-3.0-or-later
#include "scan_all/describe/probe_judgement.h"

#include "scan_all/describe/probe_answer.h"
#include "text/utf8.h"

#include <optional>
#include <utility>

namespace scan_all {
namespace {

// The probe's answer, where it exited with 0 and its stdout is exactly one
// line of the probe's shape.
std::optional<ProbeAnswer> answer_of(const ChildEnd& end, std::string_view out, bool stdout_complete)
{
    if (end.timed_out || end.signal || end.exit_status != 0 || !stdout_complete || out.empty() || out.back() != '\n')
        return std::nullopt;
    return read_probe_answer(out.substr(0, out.size() - 1));
}

std::string_view unfinished_end(const ChildEnd& end) noexcept
{
    if (end.timed_out)
        return description_end::kTimeout;
    return end.signal ? description_end::kCrashed : description_end::kFailed;
}

}  // namespace

ScanOutcome judge_probe(const ChildEnd& end, std::string out, bool stdout_complete, std::string err)
{
    std::optional<ProbeAnswer> answer = answer_of(end, out, stdout_complete);
    if (!answer || (answer->loaded && answer->instantiation_failed)) {
        ScanOutcome waiting;
        waiting.description = DescriptionMembers{answer ? std::move(answer->description) : std::string("null"),
                                                 unfinished_end(end), textlib::to_utf8_lossy(err)};
        return waiting;
    }
    // The scanner's judgement of the same report and the same stderr: the
    // probe loads the module as the scanner does, with the same messages.
    ScanOutcome outcome = judge_scan(end, std::move(answer->plugins) + '\n', true, std::move(err));
    outcome.description = DescriptionMembers{std::move(answer->description),
                                             answer->loaded ? description_end::kDescribed : description_end::kNotLoaded,
                                             std::nullopt};
    return outcome;
}

bool needs_plain_scan(const ScanOutcome& outcome) noexcept
{
    return outcome.description && outcome.description->end != description_end::kDescribed
           && outcome.description->end != description_end::kNotLoaded;
}

DescriptionMembers not_described()
{
    return DescriptionMembers{"null", description_end::kNotLoaded, std::nullopt};
}

}  // namespace scan_all
