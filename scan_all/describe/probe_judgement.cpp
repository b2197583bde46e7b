// SPDX-License-Identifier: GPL-3.0-or-later
#include "scan_all/describe/probe_judgement.h"

#include "scan_all/describe/probe_answer.h"
#include "scan_all/result/report_check.h"
#include "text/utf8.h"

#include <optional>
#include <utility>

namespace scan_all {
namespace {

std::string_view unfinished_end(const ChildEnd& end) noexcept
{
    if (end.timed_out)
        return description_end::kTimeout;
    return end.signal ? description_end::kCrashed : description_end::kFailed;
}

// An outcome that holds only the probe's description, `end`, and its
// stderr for the line that the plain scan is to make; `unused` (what the
// probe wrote, and why it was not taken) added there.
ScanOutcome awaiting_plain_scan(std::string description, std::string_view end, std::string_view err,
                                std::string_view problem = {}, std::string_view unused = {})
{
    std::string diagnostics = textlib::to_utf8_lossy(err);
    if (!problem.empty() && !unused.empty()) {
        if (!diagnostics.empty() && diagnostics.back() != '\n')
            diagnostics += '\n';
        diagnostics += unused_output_line("description", problem, unused);
    }
    ScanOutcome waiting;
    waiting.description = DescriptionMembers{std::move(description), end, std::move(diagnostics)};
    return waiting;
}

// The probe's answer, where its stdout `out` is exactly one line of the
// probe's shape; else why not, with `out` given back.
ProbeReading answer_of(std::string out, bool complete, std::string_view path)
{
    if (!complete)
        return {std::nullopt, "larger than 64 MiB", std::move(out)};
    if (out.empty() || out.back() != '\n' || out.find('\n') != out.size() - 1)
        return {std::nullopt, "not one line", std::move(out)};
    out.pop_back();
    return read_probe_answer(std::move(out), path);
}

// The line of a probe that answered, as its verdict says (a channel), or
// its stderr (none).
ScanOutcome answered(std::string_view path, ChildOutput& child, ProbeAnswer answer)
{
    const std::optional<Verdict>& verdict = child.verdict;
    if (verdict && verdict->kind == Verdict::Kind::failed) {
        ScanOutcome outcome = judge_scan(path, ChildOutput{child.end, {}, true, std::move(child.err), Verdict{
                                                               Verdict::Kind::failed, 0, verdict->reason}});
        outcome.description = DescriptionMembers{std::move(answer.description), description_end::kNotLoaded, {}};
        return outcome;
    }
    const bool loaded = verdict ? true : answer.loaded;
    if (loaded && answer.instantiation_failed)
        return awaiting_plain_scan(std::move(answer.description), description_end::kFailed, child.err);
    // The report made from the answer is judged as the scanner's: with a
    // channel, as one that the verdict counts; without, with the probe's
    // stderr, which has the library's lines as the scanner's has.
    std::optional<Verdict> counted;
    if (verdict)
        counted = Verdict{Verdict::Kind::loaded, answer.audio_classes, {}};
    ScanOutcome outcome = judge_scan(path, ChildOutput{child.end, std::move(answer.plugins) + '\n', true,
                                                       std::move(child.err), counted});
    outcome.description = DescriptionMembers{std::move(answer.description),
                                             loaded ? description_end::kDescribed : description_end::kNotLoaded, {}};
    return outcome;
}

}  // namespace

ScanOutcome judge_probe(std::string_view path, ChildOutput child)
{
    const ChildEnd& end = child.end;
    const std::optional<Verdict>& verdict = child.verdict;
    if (end.timed_out && verdict && !verdict->module_loaded) {
        ScanOutcome outcome = judge_scan(path, ChildOutput{end, {}, true, std::move(child.err), verdict});
        outcome.description = DescriptionMembers{"null", description_end::kTimeout, std::nullopt};
        return outcome;
    }
    if (end.timed_out || end.signal || end.exit_status != 0)
        return awaiting_plain_scan("null", unfinished_end(end), child.err);
    // Module code ended the probe before it could tell, or wrote on its
    // channel: whatever its stdout holds is not the probe's.
    if (verdict && verdict->kind != Verdict::Kind::described && verdict->kind != Verdict::Kind::failed)
        return awaiting_plain_scan("null", description_end::kFailed, child.err, "no verdict came", child.out);
    ProbeReading read = answer_of(std::move(child.out), child.stdout_complete, path);
    if (!read.answer)
        return awaiting_plain_scan("null", description_end::kBadDescription, child.err, read.problem, read.line);
    return answered(path, child, std::move(*read.answer));
}

bool needs_plain_scan(const ScanOutcome& outcome) noexcept
{
    return outcome.description && outcome.description->diagnostics.has_value();
}

DescriptionMembers not_described()
{
    return DescriptionMembers{"null", description_end::kNotLoaded, std::nullopt};
}

}  // namespace scan_all
