// SPDX-License-Identifier: GPL-3.0-or-later
#include "scan_all/result/scan_outcome.h"

#include "scan_all/paths/module_paths.h"
#include "scan_all/result/failure_reason.h"
#include "text/utf8.h"

#include <algorithm>
#include <charconv>
#include <nlohmann/json.hpp>

namespace scan_all {
namespace {

// Counts the elements of a top-level array while nlohmann's parser checks the
// grammar; any other top-level value, or nesting beyond kMaxDepth, stops it.
// Nothing is built: a report is only checked here, and copied as it stands.
class ArrayLength final : public nlohmann::json_sax<nlohmann::json>
{
public:
    std::size_t length() const noexcept { return length_; }

    bool null() override { return value(); }
    bool boolean(bool) override { return value(); }
    bool number_integer(number_integer_t) override { return value(); }
    bool number_unsigned(number_unsigned_t) override { return value(); }
    bool number_float(number_float_t, const string_t&) override { return value(); }
    bool string(string_t&) override { return value(); }
    bool binary(binary_t&) override { return value(); }
    bool start_object(std::size_t) override { return open(false); }
    bool key(string_t&) override { return true; }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return open(true); }
    bool end_array() override { return close(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

private:
    static constexpr int kMaxDepth = 257;  // the array and 256 levels inside it

    bool value() noexcept
    {
        if (depth_ == 1)
            ++length_;
        return depth_ > 0;
    }
    bool open(bool is_array) noexcept
    {
        if (depth_ == 0 && !is_array)
            return false;
        value();
        return ++depth_ <= kMaxDepth;
    }
    bool close() noexcept
    {
        --depth_;
        return true;
    }

    int depth_ = 0;
    std::size_t length_ = 0;
};

// Number of elements when `text` is exactly one JSON array (valid UTF-8, no
// text before or after it), else nothing.
std::optional<std::size_t> json_array_length(std::string_view text)
{
    // nlohmann's reader skips a leading byte order mark and ends its input at
    // a NUL byte; neither belongs in a report.
    if (!textlib::is_valid_utf8(text) || text.substr(0, 3) == "\xEF\xBB\xBF"
        || text.find('\0') != std::string_view::npos)
        return std::nullopt;
    ArrayLength sax;
    if (!nlohmann::json::sax_parse(text.begin(), text.end(), &sax))
        return std::nullopt;
    return sax.length();
}

// The array of a report that is exactly one line, and its length.
std::optional<std::size_t> report_array_length(std::string_view out)
{
    if (out.empty() || out.back() != '\n')
        return std::nullopt;
    const std::string_view line = out.substr(0, out.size() - 1);
    if (line.find('\n') != std::string_view::npos)
        return std::nullopt;
    return json_array_length(line);
}

// Whether the scanner's stderr holds one of the library's own lines, which
// say that the module could not be scanned. Anything else there is what the
// module printed (its stdout included, which the scanner sends to stderr).
bool has_scan_failure(std::string_view err) noexcept
{
    constexpr std::string_view kPrefix = "vst3_gui_scan_module:";
    for (std::size_t start = 0; start < err.size();) {
        if (err.compare(start, kPrefix.size(), kPrefix) == 0)
            return true;
        const std::size_t end = err.find('\n', start);
        if (end == std::string_view::npos)
            break;
        start = end + 1;
    }
    return false;
}

ScanStatus status_of(const ChildEnd& end, std::optional<std::size_t> report_length, std::string_view err)
{
    if (end.timed_out)
        return ScanStatus::timeout;
    if (end.signal)
        return ScanStatus::crashed;
    if (end.exit_status != 0 || !report_length)
        return ScanStatus::failed;
    if (*report_length > 0)
        return ScanStatus::ok;
    return has_scan_failure(err) ? ScanStatus::failed : ScanStatus::no_audio_classes;
}

// The whole number that `digits` is, where it is one (digits alone, no sign).
std::optional<std::uint64_t> count_of(std::string_view digits) noexcept
{
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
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
        if (what.size() > others.size() && what.substr(what.size() - others.size()) == others) {
            if (const std::optional<std::uint64_t> times = count_of(what.substr(0, what.size() - others.size())))
                return SandboxRefusal{"other kinds", *times};
        }
    }
    std::uint64_t times = 1;
    if (what.size() > kTimes.size() && what.substr(what.size() - kTimes.size()) == kTimes) {
        const std::size_t open = what.rfind(" (");
        if (open != std::string_view::npos) {
            const std::size_t digits = open + 2;
            if (const std::optional<std::uint64_t> counted =
                    count_of(what.substr(digits, what.size() - kTimes.size() - digits))) {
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

ScanOutcome judge_scan(const ChildEnd& end, std::string out, bool stdout_complete, std::string err)
{
    const std::optional<std::size_t> report_length =
        stdout_complete ? report_array_length(out) : std::nullopt;
    ScanOutcome outcome;
    outcome.end = end;
    outcome.status = status_of(end, report_length, err);
    if (outcome.status == ScanStatus::ok) {
        out.pop_back();
        outcome.plugins = std::move(out);
        outcome.audio_classes = *report_length;
    }
    outcome.reason = scan_failure_reason(outcome.status, end, err);
    outcome.diagnostics = textlib::is_valid_utf8(err) ? std::move(err) : textlib::to_utf8_lossy(err);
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
    if (refusals.empty())
        return;
    merge_sandbox_refusals(outcome.sandbox_refused, parse_sandbox_refusals(refusals));
    std::string& text = outcome.description && outcome.description->diagnostics ? *outcome.description->diagnostics
                                                                                 : outcome.diagnostics;
    if (!text.empty() && text.back() != '\n')
        text += '\n';
    text += refusals;
}

std::optional<ScanOutcome> refused_path(std::string_view path)
{
    const Refusal refusal = path == "--list"
                                ? Refusal{"listing-option", "the scanner reads '--list' as its listing option"}
                                : not_a_module(std::string(path));
    if (refusal.reason.empty())
        return std::nullopt;
    ScanOutcome outcome;
    outcome.diagnostics = "plugin_scan_all: not scanned: " + refusal.text + "\n";
    outcome.reason = refusal.reason;
    return outcome;
}

}  // namespace scan_all
