// SPDX-License-Identifier: GPL-3.0-or-later
// The progress line (only on a terminal) and the summary (always) on stderr,
// and the progress events for programs where they are asked for; the class
// uids of every line counted where duplicates are looked for.
#pragma once

#include "scan_all/output/duplicate_uids.h"
#include "scan_all/output/progress_events.h"
#include "scan_all/output/table_format.h"
#include "scan_all/result/scan_status.h"

#include <array>
#include <chrono>
#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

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

// A module whose scan has begun and not ended, and how long it has run.
struct RunningModule
{
    std::size_t index;
    double seconds;
};

// The problem modules that the summary names after its counts, at most
// kNamed of them, the first in the table's order.
class NamedProblems
{
public:
    static constexpr std::size_t kNamed = 5;

    // Module `index` ended with `status` and the line `line`; only a
    // problem that is among the first is read.
    void add(std::size_t index, ScanStatus status, std::string_view line);
    // Module `index` still ran when the run was interrupted.
    void add_interrupted(std::size_t index);

    // One line per module named, each "plugin_scan_all: problem: '<path>'
    // (<status>[, <what went wrong>])", then "plugin_scan_all: N more
    // problems" where there are more; `paths` are the modules' paths.
    std::string text(const std::vector<std::string>& paths) const;

private:
    struct Named
    {
        TableGroup group;
        std::size_t index;
        ScanStatus status;
        bool interrupted;
        std::string detail;
    };
    void add(Named named);

    std::vector<Named> named_;  // in the table's order
    std::size_t count_ = 0;
};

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

    // The summary names the first problem modules, whose paths are
    // `modules` (a list that must outlive the run); unset: it names none.
    void name_problems_of(const std::vector<std::string>* modules) noexcept { paths_ = modules; }

    // The scan of module `index` has begun.
    void started(std::size_t index)
    {
        running_.emplace(index, std::chrono::steady_clock::now());
        if (events_)
            events_->started(index);
    }

    // The modules whose scans have begun and not ended, in list order.
    std::vector<RunningModule> running() const;

    // Module `index` has its line (`line`, its JSON object), from a scan
    // or without one.
    void finished(std::size_t index, ScanStatus status, bool sandboxed, std::string_view line)
    {
        running_.erase(index);
        tally_.add(status, sandboxed);
        if (paths_)
            problems_.add(index, status, line);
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
        if (paths_)
            problems_.add(index, status, line);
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
    // ("interrupted by SIGTERM: ") when the run did not finish, then the
    // problem modules it names. Where the run was `interrupted`, the
    // modules still running are counted ("; 2 interrupted") and named too.
    void summarize(std::string_view reason, bool interrupted = false) noexcept;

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
    const std::vector<std::string>* paths_ = nullptr;
    NamedProblems problems_;
    std::map<std::size_t, std::chrono::steady_clock::time_point> running_;  // by index: when its scan began
};

}  // namespace scan_all
