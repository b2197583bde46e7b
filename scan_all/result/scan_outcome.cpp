// SPDX-License-Identifier: GPL-3.0-or-later
#include "scan_all/result/scan_outcome.h"

#include "scan_all/paths/module_paths.h"
#include "scan_all/result/failure_reason.h"
#include "scan_all/result/report_check.h"
#include "text/utf8.h"

#include <algorithm>
#include <charconv>
#include <tuple>
#include <utility>

namespace scan_all {
namespace {

// The report in `out`, usable when it is exactly one line that passes
// check_report for `path`.
ReportCheck checked_report(std::string_view out, bool complete, std::string_view path)
{
    // Completeness comes first: output that was cut could still happen to end in a newline and
    // look like one line.
    if (!complete)
        return {std::nullopt, "larger than 64 MiB"};
    // The first newline must also be the last byte. "[]\n" has size 3 and its newline at 2, so it
    // passes; "a\nb\n" has its first at 1, not 3, and is refused. The empty test must precede
    // back().
    if (out.empty() || out.back() != '\n' || out.find('\n') != out.size() - 1)
        return {std::nullopt, "not one line"};
    return check_report(out.substr(0, out.size() - 1), path);
}

// Whether the scanner's stderr holds one of the library's own lines, which
// say that the module could not be scanned. Anything else there is what the
// module printed (its stdout included, which the scanner sends to stderr).
bool has_scan_failure(std::string_view err) noexcept
{
    constexpr std::string_view kPrefix = "vst3_gui_scan_module:";
    for (std::size_t start = 0; start < err.size();) {
        // `start` is 0 or just past a newline, so the prefix counts only at the beginning of a
        // line, not where it appears within one.
        if (err.compare(start, kPrefix.size(), kPrefix) == 0)
            return true;
        const std::size_t end = err.find('\n', start);
        if (end == std::string_view::npos)
            break;
        start = end + 1;
    }
    return false;
}

// The status and reason of a scanner that exited with 0, having written a
// report of `length` classes (none when it is not usable), with `verdict`
// where it has a channel.
std::pair<ScanStatus, std::string_view> exited_normally(std::optional<std::size_t> length,
                                                        const std::optional<Verdict>& verdict, std::string_view err)
{
    if (verdict) {
        switch (verdict->kind) {
        case Verdict::Kind::failed: return {ScanStatus::failed, verdict->reason};
        case Verdict::Kind::loaded:
            // An unset `length` is unequal to every count, so this one comparison refuses both an
            // unusable report and one whose number of classes differs, even when the verdict says
            // 0.
            if (length != verdict->classes)
                return {ScanStatus::failed, reason::kBadReport};
            break;
        case Verdict::Kind::none:
        case Verdict::Kind::described:
        case Verdict::Kind::checked: return {ScanStatus::failed, reason::kNoVerdict};
        }
    }
    if (!length)
        return {ScanStatus::failed, reason::kBadReport};
    if (*length > 0)
        return {ScanStatus::ok, {}};
    // Reached with an empty array. With a verdict channel "loaded" has already settled that the
    // module loaded, so stderr is consulted only where there is no channel.
    if (!verdict && has_scan_failure(err))
        return {ScanStatus::failed, library_reason(err)};
    return {ScanStatus::no_audio_classes, {}};
}

// The whole number that `digits` is, where it is one (digits alone, no sign).
std::optional<std::uint64_t> count_of(std::string_view digits) noexcept
{
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // from_chars stops at the first byte that is no digit, so "12x" leaves `end` short of the last
    // byte and is refused; a number too large for 64 bits sets `error`. Leading zeros are accepted
    // here.
    if (digits.empty() || digits[0] == '+' || error != std::errc() || end != digits.data() + digits.size())
        return std::nullopt;
    return value;
}

// What one line of a refusal record names (without its "\n"); nothing for
// a line of another kind.
std::optional<SandboxRefusal> refusal_of(std::string_view line)
{
    constexpr std::string_view kPrefix = "sandbox refused: ", kTimes = " times)";
    if (line.substr(0, kPrefix.size()) != kPrefix)
        return std::nullopt;
    std::string_view what = line.substr(kPrefix.size());
    for (const std::string_view others : {std::string_view(" more call of other kinds"),
                                          std::string_view(" more calls of other kinds")}) {
        // "3 more calls of other kinds" leaves "3" before the suffix and gives 3 times. When what
        // is left is no number, the line goes on to be read as an ordinary name.
        if (what.size() > others.size() && what.substr(what.size() - others.size()) == others) {
            if (const std::optional<std::uint64_t> times = count_of(what.substr(0, what.size() - others.size())))
                return SandboxRefusal{"other kinds", *times};
        }
    }
    std::uint64_t times = 1;
    if (what.size() > kTimes.size() && what.substr(what.size() - kTimes.size()) == kTimes) {
        // The last " (" is taken because a name can hold parentheses itself. For "keyctl (5
        // times)", 16 bytes long, `open` is 6 and `digits` 8, so 16 - 7 - 8 = 1 byte, "5", is the
        // count. The suffix holds no "(", so that length can't fall below 0.
        const std::size_t open = what.rfind(" (");
        if (open != std::string_view::npos) {
            const std::size_t digits = open + 2;
            if (const std::optional<std::uint64_t> counted =
                    count_of(what.substr(digits, what.size() - kTimes.size() - digits))) {
                // Only a count that parses shortens the name; otherwise the parenthesis stays part
                // of `what` and the refusal counts once.
                times = *counted;
                what = what.substr(0, open);
            }
        }
    }
    if (what.empty())
        return std::nullopt;
    return SandboxRefusal{textlib::to_utf8_lossy(what), times};
}

}  // namespace

std::string_view status_name(ScanStatus status) noexcept
{
    switch (status) {
    case ScanStatus::ok: return "ok";
    case ScanStatus::no_audio_classes: return "no-audio-classes";
    case ScanStatus::failed: return "failed";
    case ScanStatus::crashed: return "crashed";
    case ScanStatus::timeout: return "timeout";
    }
    return "failed";
}

ScanOutcome judge_scan(std::string_view path, ChildOutput child)
{
    ScanOutcome outcome;
    outcome.end = child.end;
    // An empty reason is what lets the report be judged below. With any other, the output is not
    // examined and the status stays `failed` unless a timeout or signal sets it; the timeout is
    // tested first, so a child that both timed out and died by a signal is a timeout.
    outcome.reason = end_reason(child.end);
    if (child.end.timed_out)
        outcome.status = ScanStatus::timeout;
    else if (child.end.signal)
        outcome.status = ScanStatus::crashed;
    std::string problem;
    if (outcome.reason.empty()) {
        ReportCheck report = checked_report(child.out, child.stdout_complete, path);
        const std::optional<std::size_t> length = report.classes;
        problem = std::move(report.problem);
        std::tie(outcome.status, outcome.reason) = exited_normally(length, child.verdict, child.err);
        if (outcome.status == ScanStatus::ok) {
            // checked_report made sure that the last byte is the newline. It has to go, since the
            // array is put in the middle of the module's line. After the move `child.out` must not
            // be read again; the block for unused reports is skipped because the reason is empty
            // when ok.
            child.out.pop_back();
            outcome.plugins = std::move(child.out);
            outcome.audio_classes = *length;
        }
    }
    std::string& err = child.err;
    // Valid text is moved rather than copied, which empties `err`, so exited_normally has to have
    // read it before this point.
    outcome.diagnostics = textlib::is_valid_utf8(err) ? std::move(err) : textlib::to_utf8_lossy(err);
    // What was written instead of a report, for a person to see.
    if ((outcome.reason == reason::kBadReport || outcome.reason == reason::kNoVerdict) && !child.out.empty()) {
        // A missing verdict takes precedence over whatever check_report found. An empty `problem`
        // means that the report itself passed, which leaves the class count as the cause.
        if (outcome.reason == reason::kNoVerdict)
            problem = "no verdict came";
        else if (problem.empty())
            problem = "not as many classes as the verdict counts";
        if (!outcome.diagnostics.empty() && outcome.diagnostics.back() != '\n')
            outcome.diagnostics += '\n';
        outcome.diagnostics += unused_output_line("report", problem, child.out);
    }
    return outcome;
}

std::vector<SandboxRefusal> parse_sandbox_refusals(std::string_view text)
{
    std::vector<SandboxRefusal> refused;
    for (std::size_t start = 0, end; (end = text.find('\n', start)) != std::string_view::npos; start = end + 1) {
        if (std::optional<SandboxRefusal> refusal = refusal_of(text.substr(start, end - start)))
            refused.push_back(std::move(*refusal));
    }
    return refused;
}

void merge_sandbox_refusals(std::vector<SandboxRefusal>& into, const std::vector<SandboxRefusal>& more)
{
    constexpr std::string_view kOthers = "other kinds";
    for (const SandboxRefusal& refusal : more) {
        // `into` is searched anew for each refusal, so duplicates within `more` are added up too.
        // Merging socket 2 and keyctl 3 into keyctl 1, other kinds 4 gives keyctl 4, socket 2,
        // other kinds 4.
        const auto same = std::find_if(into.begin(), into.end(),
                                       [&](const SandboxRefusal& kept) { return kept.what == refusal.what; });
        if (same != into.end())
            same->times += refusal.times;
        else if (refusal.what != kOthers && !into.empty() && into.back().what == kOthers)
            into.insert(into.end() - 1, refusal);
        else
            into.push_back(refusal);
    }
}

void add_sandbox_refusals(ScanOutcome& outcome, std::string_view refusals)
{
    // Leaves early so that an empty record doesn't add a newline to diagnostics that lack one.
    if (refusals.empty())
        return;
    merge_sandbox_refusals(outcome.sandbox_refused, parse_sandbox_refusals(refusals));
    // A reference, so the text is extended in place. The description's diagnostics are chosen only
    // where they are set; a description without them leaves the outcome's own to take the record.
    std::string& text = outcome.description && outcome.description->diagnostics ? *outcome.description->diagnostics
                                                                                 : outcome.diagnostics;
    if (!text.empty() && text.back() != '\n')
        text += '\n';
    text += refusals;
}

std::optional<ScanOutcome> refused_path(std::string_view path, bool refuse_missing)
{
    // Only the exact text "--list" is caught here; "./--list" goes to not_a_module like any other
    // path.
    const std::optional<Refusal> refusal =
        path == "--list" ? Refusal{"listing-option", "the scanner reads '--list' as its listing option"}
                         : not_a_module(std::string(path), refuse_missing);
    if (!refusal)
        return std::nullopt;
    // The status is left at its default, `failed`, and the plugins at "[]", so only the
    // diagnostics and the reason need setting.
    ScanOutcome outcome;
    outcome.diagnostics = "plugin_scan_all: not scanned: " + refusal->text + "\n";
    outcome.reason = refusal->reason;
    return outcome;
}

}  // namespace scan_all
