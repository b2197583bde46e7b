// SPDX-License-Identifier: GPL-3.0-or-later
#include "scan_all/output/progress.h"

#include "io/write_all.h"
#include "scan_all/output/problems.h"
#include "text/terminal_text.h"

#include <algorithm>
#include <sys/ioctl.h>
#include <unistd.h>

namespace scan_all {
namespace {

// Turns the counts of a run into a live terminal line, a closing summary and a short list of
// problem modules. The methods called as scans begin and end feed the map of running scans, the
// tally and the problem list, which show() and summarize() then read. They share one flag: show()
// sets it once the live line is written, and clear() and summarize() erase the row only while it
// is set. Problem modules are kept sorted as they arrive, and those past the first few are only
// counted.
constexpr std::string_view kClearLine = "\r\x1b[K";

// A line longer than the terminal wraps, and then the next redraw clears only
// its last row: keep it to one row, cut at a character boundary.
void fit_to_terminal(std::string& line, int fd) noexcept
{
    winsize size{};
    // A descriptor that is not a terminal, or a terminal that gives no width, leaves the line
    // uncut.
    if (::ioctl(fd, TIOCGWINSZ, &size) != 0 || size.ws_col == 0)
        return;
    // The clear sequence takes bytes but no columns, so it is added to the limit; one column stays
    // free. With 80 columns the limit is 4 + 80 - 1 = 83 bytes. Bytes are counted, not characters,
    // so a line with multi-byte characters is cut sooner.
    std::size_t limit = kClearLine.size() + size.ws_col - 1;
    if (line.size() <= limit)
        return;
    // The line is longer than the limit here, so line[limit] exists. While that byte continues a
    // character, step back to the character's first byte, which the resize then drops whole.
    while (limit > 0 && (static_cast<unsigned char>(line[limit]) & 0xC0) == 0x80)
        --limit;
    line.resize(limit);
}

}  // namespace

std::size_t Tally::total() const noexcept
{
    std::size_t sum = 0;
    for (const std::size_t count : by_status)
        sum += count;
    return sum;
}

std::string summary_text(const Tally& tally, std::size_t module_count)
{
    // The plural follows the length of the list, not the number scanned: "scanned 0 of 1 module:
    // ".
    std::string text = "scanned " + std::to_string(tally.total()) + " of " + std::to_string(module_count)
                       + (module_count == 1 ? " module: " : " modules: ");
    for (const ScanStatus status : {ScanStatus::ok, ScanStatus::no_audio_classes, ScanStatus::failed,
                                    ScanStatus::crashed, ScanStatus::timeout}) {
        if (status != ScanStatus::ok)
            text += ", ";
        text += std::to_string(tally.of(status));
        text += ' ';
        text += status_name(status);
    }
    if (tally.counts_cached)
        text += "; " + std::to_string(tally.cached) + " from the cache";
    text += "; " + std::to_string(tally.sandboxed) + " sandboxed";
    return text;
}

void NamedProblems::add(std::size_t index, ScanStatus status, std::string_view line)
{
    if (!is_problem(status))
        return;
    // A timeout says no more than its status; the others say what went wrong.
    add(Named{table_group(status, false), index, status, false,
              status == ScanStatus::timeout ? std::string() : std::string(line)});
}

void NamedProblems::add_interrupted(std::size_t index)
{
    // The status is only a filler: text() prints "interrupted" without reading it, and the sort
    // uses the group and the index alone.
    add(Named{TableGroup::interrupted, index, ScanStatus::failed, true, {}});
}

void NamedProblems::add(Named named)
{
    // Counted before the early return below, so that text() can tell how many problems it does not
    // name.
    ++count_;
    const auto before = [](const Named& a, const Named& b) {
        return a.group != b.group ? a.group < b.group : a.index < b.index;
    };
    // When the list is full, an entry that sorts last is dropped here, before its line is parsed.
    // One that sorts earlier goes in, and the sixth entry then falls off the end.
    const auto at = std::upper_bound(named_.begin(), named_.end(), named, before);
    if (at == named_.end() && named_.size() == kNamed)
        return;
    // The line is read only once it is named.
    if (!named.detail.empty())
        named.detail = table_detail(named.detail);
    // `at` is still valid, as nothing has changed the vector since the search.
    named_.insert(at, std::move(named));
    if (named_.size() > kNamed)
        named_.pop_back();
}

std::string NamedProblems::text(const std::vector<std::string>& paths) const
{
    std::string text;
    for (const Named& named : named_) {
        // The path and the detail come from modules and their output, so both are escaped for the
        // terminal here; table_detail() returns its text unescaped.
        text += "plugin_scan_all: problem: '" + textlib::terminal_text(paths.at(named.index)) + "' (";
        text += named.interrupted ? std::string_view("interrupted") : status_name(named.status);
        if (!named.detail.empty())
            text += ", " + textlib::terminal_text(named.detail);
        text += ")\n";
    }
    // Eight problems with five named give "3 more problems"; six give "1 more problem".
    if (count_ > named_.size())
        text += "plugin_scan_all: " + std::to_string(count_ - named_.size()) + " more "
                + (count_ - named_.size() == 1 ? "problem" : "problems") + "\n";
    return text;
}

Progress::Progress(int fd, std::size_t module_count, bool live)
    : fd_(fd), module_count_(module_count), live_(live)
{
}

void Progress::show(std::string_view current_module) noexcept
{
    if (!live_)
        return;
    // Building the line can throw, and an exception that left this noexcept method would end the
    // process.
    try {
        std::string line(kClearLine);
        line += "[" + std::to_string(tally_.total()) + "/" + std::to_string(module_count_) + "] ";
        line += std::to_string(tally_.of(ScanStatus::crashed)) + " crashed, ";
        line += std::to_string(tally_.of(ScanStatus::timeout)) + " timed out";
        if (!current_module.empty()) {
            line += ": ";
            line += textlib::terminal_text(current_module);
        }
        fit_to_terminal(line, fd_);
        write_text(line);
        line_shown_ = true;
    } catch (...) {
        // a progress line is not worth ending the run for
    }
}

void Progress::clear() noexcept
{
    if (line_shown_)
        write_text(kClearLine);
    line_shown_ = false;
}

std::vector<RunningModule> Progress::running() const
{
    // One reading of the clock serves all modules, so their times are measured to the same
    // instant.
    const auto now = std::chrono::steady_clock::now();
    std::vector<RunningModule> modules;
    for (const auto& [index, began] : running_)
        modules.push_back(RunningModule{index, std::chrono::duration<double>(now - began).count()});
    return modules;
}

void Progress::summarize(std::string_view reason, bool interrupted) noexcept
{
    try {
        // The clear sequence goes out in the same write as the summary, so no separate clear() is
        // needed first.
        std::string text = line_shown_ ? std::string(kClearLine) : std::string();
        text += "plugin_scan_all: ";
        text += reason;
        text += summary_text(tally_, module_count_);
        if (interrupted && !running_.empty())
            text += "; " + std::to_string(running_.size()) + " interrupted";
        text += '\n';
        if (paths_) {
            // The interrupted modules are added to a copy, so a second call would not count them
            // twice.
            NamedProblems problems = problems_;
            if (interrupted) {
                for (const auto& running : running_)
                    problems.add_interrupted(running.first);
            }
            text += problems.text(*paths_);
        }
        write_text(text);
        line_shown_ = false;
    } catch (...) {
    }
}

void Progress::count_uids(std::size_t index, ScanStatus status, std::string_view line)
{
    // Only an ok line has plug-ins; a warm run has thousands of the others.
    if (!duplicates_ || status != ScanStatus::ok)
        return;
    for (const std::string& uid : duplicates_->add(index, line)) {
        if (events_)
            events_->duplicate_uid(uid, duplicates_->offering(uid));
    }
}

void Progress::write_text(std::string_view text) noexcept
{
    io::write_all(fd_, text);  // stderr is where a failure would be told
}

}  // namespace scan_all
