// SPDX-License-Identifier: GPL-3.0-or-later
// The progress line (only on a terminal) and the summary (always) on stderr,
// and the progress events for programs where they are asked for; the class
// uids of every line counted where duplicates are looked for.
#pragma once

#include "scan_all/output/duplicate_uids.h"
#include "scan_all/output/progress_events.h"
#include "scan_all/result/scan_outcome.h"

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace scan_all {

// How many scans ended with each status.
struct Tally
{
    std::array<std::size_t, 5> by_status{};
    bool counts_cached = false;  // a cache is in use: the summary says how many it answered
    std::size_t cached = 0;
    std::size_t sandboxed = 0;  // lines whose scan ran in the whole sandbox

    void add(ScanStatus status, bool in_sandbox) noexcept
    {
        ++by_status[static_cast<std::size_t>(status)];
        sandboxed += in_sandbox ? 1 : 0;
    }
    std::size_t of(ScanStatus status) const noexcept { return by_status[static_cast<std::size_t>(status)]; }
    std::size_t total() const noexcept;
};

// "scanned 3 of 17 modules: 2 ok, 0 no-audio-classes, 0 failed, 1 crashed, 0 timeout",
// then "; 2 from the cache" when it counts those, and "; 3 sandboxed".
std::string summary_text(const Tally& tally, std::size_t module_count);

class Progress
{
public:
    Progress(int fd, std::size_t module_count, bool live);

    // The events go to `events` too (null: nowhere); it must outlive the run.
    void send_events(ProgressEvents* events) noexcept { events_ = events; }
    ProgressEvents* events() const noexcept { return events_; }

    // Each ok line's class uids are counted in `duplicates` (null: nowhere),
    // and a uid that it makes duplicated is an event; it must outlive the run.
    void count_uids_in(DuplicateUids* duplicates) noexcept { duplicates_ = duplicates; }

    // The live line is cleared before the output is written, which reaches
    // the same terminal.
    void share_terminal_with_output() noexcept { shares_terminal_ = true; }

    // The scan of module `index` has begun.
    void started(std::size_t index)
    {
        if (events_)
            events_->started(index);
    }

    // Module `index` has its line (`line`, its JSON object), from a scan
    // or without one.
    void finished(std::size_t index, ScanStatus status, bool sandboxed, std::string_view line)
    {
        tally_.add(status, sandboxed);
        if (events_)
            events_->ended(index, status, false);
        count_uids(index, status, line);
    }

    // The summary counts the modules that the cache answers.
    void count_cached() noexcept { tally_.counts_cached = true; }

    // The cache answered for module `index` with `line`.
    void answered_from_cache(std::size_t index, ScanStatus status, bool sandboxed, std::string_view line)
    {
        tally_.add(status, sandboxed);
        ++tally_.cached;
        if (events_)
            events_->ended(index, status, true);
        count_uids(index, status, line);
    }

    // Clears the live line, if it is shown, before other text reaches
    // stderr; the next show() draws it again.
    void clear() noexcept;
    // The same before output, where the output reaches the same terminal.
    void make_room_for_output() noexcept
    {
        if (shares_terminal_)
            clear();
    }
    bool line_shown() const noexcept { return line_shown_; }

    // Redraws the live line: scans done of all, crashes and time-outs so far,
    // and the module the output waits for. Nothing when not live.
    void show(std::string_view current_module) noexcept;

    // Clears the live line and writes the summary, prefixed by `reason`
    // ("interrupted by SIGTERM: ") when the run did not finish.
    void summarize(std::string_view reason) noexcept;

    const Tally& tally() const noexcept { return tally_; }

private:
    void write_text(std::string_view text) noexcept;
    void count_uids(std::size_t index, ScanStatus status, std::string_view line);

    int fd_;
    std::size_t module_count_;
    bool live_;
    bool line_shown_ = false;
    bool shares_terminal_ = false;
    Tally tally_;
    ProgressEvents* events_ = nullptr;
    DuplicateUids* duplicates_ = nullptr;
};

}  // namespace scan_all
