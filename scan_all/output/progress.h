// SPDX-License-Identifier: GPL-3.0-or-later
// The progress line (only on a terminal) and the summary (always) on stderr.
#pragma once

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

    void add(ScanStatus status) noexcept { ++by_status[static_cast<std::size_t>(status)]; }
    std::size_t of(ScanStatus status) const noexcept { return by_status[static_cast<std::size_t>(status)]; }
    std::size_t total() const noexcept;
};

// "scanned 3 of 17 modules: 2 ok, 0 no-audio-classes, 0 failed, 1 crashed, 0 timeout",
// then "; 2 from the cache" when it counts those.
std::string summary_text(const Tally& tally, std::size_t module_count);

class Progress
{
public:
    Progress(int fd, std::size_t module_count, bool live);

    // One scan has ended.
    void finished(ScanStatus status) noexcept { tally_.add(status); }

    // The summary counts the modules that the cache answers.
    void count_cached() noexcept { tally_.counts_cached = true; }

    // The cache answered for one module.
    void answered_from_cache(ScanStatus status) noexcept
    {
        tally_.add(status);
        ++tally_.cached;
    }

    // Redraws the live line: scans done of all, crashes and time-outs so far,
    // and the module the output waits for. Nothing when not live.
    void show(std::string_view current_module) noexcept;

    // Clears the live line and writes the summary, prefixed by `reason`
    // ("interrupted by SIGTERM: ") when the run did not finish.
    void summarize(std::string_view reason) noexcept;

    const Tally& tally() const noexcept { return tally_; }

private:
    void write_text(std::string_view text) noexcept;

    int fd_;
    std::size_t module_count_;
    bool live_;
    bool line_shown_ = false;
    Tally tally_;
};

}  // namespace scan_all
