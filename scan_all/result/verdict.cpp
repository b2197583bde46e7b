// SPDX-License-Identifier: GPL-3.0-or-later
#include "scan_all/result/verdict.h"

#include "scan_all/result/failure_reason.h"

#include <algorithm>
#include <array>
#include <charconv>

namespace scan_all {
namespace {

// Far longer than any record ("stage <32 digits> parameters" is among the
// longest).
constexpr std::size_t kMaxRecord = 128;

// The steps of an audio class, as plugin_probe(1) lists them.
constexpr std::array<std::string_view, 11> kSteps = {"create",   "initialize", "controller", "connect",
                                                     "buses",    "parameters", "activate",   "view",
                                                     "interfaces", "terminate", "done"};

// The checks of a class and its cost step, in plugin_check(1)'s order
// (kChecks in check/checks/checks.h).
constexpr std::array<std::string_view, 19> kCheckSteps = {
    "bus-info",          "arrangements",       "parameter-info",    "initialize-twice", "activate-cycles",
    "unsupported-setup", "process-formats",    "block-sizes",       "silent-tail",      "no-output-changes",
    "second-thread",     "inputs-untouched",   "instrument-notes",  "state-round-trip", "controller-state",
    "automation-offsets", "random-parameters", "bypass",            "cost"};

// The step that `word` names for `teller`, or empty.
std::string_view class_step(VerdictReader::Teller teller, std::string_view word) noexcept
{
    // Returns the table's own entry, not `word`: ClassStage keeps the view after the record's
    // bytes are gone, and the table lasts as long as the program.
    if (const auto* step = std::find(kSteps.begin(), kSteps.end(), word); step != kSteps.end())
        return *step;
    // The class steps are open to every teller that gets here, the check names to the checker
    // alone.
    if (teller != VerdictReader::Teller::checker)
        return {};
    const auto* check = std::find(kCheckSteps.begin(), kCheckSteps.end(), word);
    return check != kCheckSteps.end() ? *check : std::string_view();
}

bool is_uid(std::string_view text) noexcept
{
    return text.size() == 32 && std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
           });
}

// A word of lowercase letters and hyphens, as the reasons are written.
bool is_word(std::string_view text) noexcept
{
    return !text.empty()
           && std::all_of(text.begin(), text.end(), [](char c) { return (c >= 'a' && c <= 'z') || c == '-'; });
}

bool starts_with(std::string_view text, std::string_view start) noexcept
{
    return text.substr(0, start.size()) == start;
}

// The count that `digits` is: digits alone, no sign, no leading zero.
bool read_count(std::string_view digits, std::size_t* count) noexcept
{
    // "0" passes and "007" doesn't, so a count has one spelling. `*count` may have been written
    // even when the result is false, so callers must go by the result.
    if (digits.empty() || (digits.size() > 1 && digits[0] == '0'))
        return false;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), *count);
    return error == std::errc() && end == digits.data() + digits.size();
}

// The sample rate that `text` is: digits with an optional fraction, no
// sign, no exponent, above 0.
bool read_rate(std::string_view text, double* rate) noexcept
{
    // The characters are checked first because from_chars would also take a minus sign, an
    // exponent, "inf" or "nan". "44100" and "44100.5" pass; ".5", "5." and "1e3" don't, and "0.0"
    // fails the last test below.
    if (text.empty() || text.front() == '.' || text.back() == '.' || std::count(text.begin(), text.end(), '.') > 1
        || !std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || c == '.'; }))
        return false;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), *rate);
    return error == std::errc() && end == text.data() + text.size() && *rate > 0;
}

}  // namespace

void VerdictReader::take(std::string_view bytes)
{
    while (!bytes.empty() && !broken_) {
        const std::size_t end = bytes.find('\n');
        // Without a newline `end` is npos and the piece is all that remains. The length is tested
        // before anything is stored, so `partial_` never grows past kMaxRecord, however long a
        // line without an end gets.
        const std::string_view piece = bytes.substr(0, end);
        if (partial_.size() + piece.size() > kMaxRecord) {
            broken_ = true;
            return;
        }
        if (end == std::string_view::npos) {
            partial_.append(piece);
            return;
        }
        if (partial_.empty()) {
            record(piece);
        } else {
            partial_.append(piece);
            // The buffer is emptied before the record is read: a string that was moved from has no
            // certain content, and verdict() takes a non-empty `partial_` for a record cut short.
            const std::string whole = std::move(partial_);
            partial_.clear();
            record(whole);
        }
        bytes.remove_prefix(end + 1);
    }
}

void VerdictReader::record(std::string_view line) noexcept
{
    constexpr std::string_view kFailed = "verdict failed ";
    // Nothing comes after the verdict.
    if (told_.kind != Verdict::Kind::none) {
        // Even a well-formed record breaks the form here, so a second verdict can't replace the
        // first; verdict() then reports none at all.
        broken_ = true;
        return;
    }
    Verdict verdict;
    // The 15 is the length of "verdict loaded ". Each kind of verdict but "failed" is tied to one
    // teller, and a record from the wrong one falls through to the last branch and breaks the
    // channel.
    if (teller_ == Teller::scanner && starts_with(line, "verdict loaded ")
        && read_count(line.substr(15), &verdict.classes)) {
        verdict.kind = Verdict::Kind::loaded;
    } else if (starts_with(line, kFailed) && is_word(line.substr(kFailed.size()))) {
        verdict.kind = Verdict::Kind::failed;
        verdict.reason = verdict_reason(line.substr(kFailed.size()));
    } else if (teller_ == Teller::probe && line == "verdict described") {
        verdict.kind = Verdict::Kind::described;
    } else if (teller_ == Teller::checker && line == "verdict checked") {
        verdict.kind = Verdict::Kind::checked;
    } else if (teller_ != Teller::scanner && line == "stage loaded" && !module_loaded_) {
        // Accepted once; a repeat finds the flag set and ends in the last branch. The class stages
        // and "stage unload" need this flag, which fixes their order.
        module_loaded_ = true;
        return;
    } else if (teller_ == Teller::probe && module_loaded_ && !unloading_ && line == "stage unload") {
        unloading_ = true;
        // From here the program is no longer in a class, so an end during the release is not put
        // down to the last one. Later class stages are refused, since `unloading_` is set.
        in_class_.reset();
        return;
    } else if (teller_ != Teller::scanner && module_loaded_ && !unloading_ && starts_with(line, "stage ")
               && line.size() > 39 && is_uid(line.substr(6, 32)) && line[38] == ' ') {
        // "STEP", or for a check "CHECK RATE BLOCK".
        std::string_view word = line.substr(39);
        double rate = 0;
        std::size_t block = 0;
        // In "block-sizes 48000 512" the first space is at 11, `format` is "48000 512" and
        // `between` is 5, giving rate 48000 and block 512. A block of 0 is refused, so a non-zero
        // `block` afterwards means that a format was told.
        if (const std::size_t space = word.find(' '); space != std::string_view::npos) {
            const std::string_view format = word.substr(space + 1);
            const std::size_t between = format.find(' ');
            word = word.substr(0, space);
            if (between == std::string_view::npos || !read_rate(format.substr(0, between), &rate)
                || !read_count(format.substr(between + 1), &block) || block == 0) {
                broken_ = true;
                return;
            }
        }
        const std::string_view step = class_step(teller_, word);
        const bool is_check = std::find(kCheckSteps.begin(), kCheckSteps.end(), step) != kCheckSteps.end();
        // Only a check may carry a format: "initialize 48000 512" names a known step but breaks
        // the form.
        if (step.empty() || (block != 0 && !is_check)) {
            broken_ = true;
            return;
        }
        if (step == "done") {
            in_class_.reset();
        } else {
            // A new stage replaces the previous one, so only the step told last is kept. The uid
            // is copied byte by byte because `line` is valid only during this call.
            ClassStage stage{{}, step, is_check, rate, block};
            std::copy_n(line.data() + 6, stage.uid.size(), stage.uid.begin());
            in_class_ = stage;
        }
        return;
    } else {
        broken_ = true;
        return;
    }
    // Only the verdict branches get here; the stage branches and the failures have returned.
    told_ = verdict;
}

Verdict VerdictReader::verdict() const noexcept
{
    // Bytes left in `partial_` void the verdict: "verdict loaded 1" without its newline could be
    // the start of "verdict loaded 12".
    Verdict verdict = broken_ || !partial_.empty() ? Verdict{} : told_;
    // That the module loaded is kept even when the records broke later; the unloading and class
    // stages are given only when all records were whole and in form.
    verdict.module_loaded = module_loaded_;
    if (!broken_ && partial_.empty()) {
        verdict.unloading = unloading_;
        verdict.in_class = in_class_;
    }
    return verdict;
}

}  // namespace scan_all
