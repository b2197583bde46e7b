// SPDX-License-Identifier: GPL-3.0-or-later
// The scans that run: one child each, what it wrote so far, its deadline.
// Whatever way the run ends, all of them are killed before any is waited
// for, so that a broken run ends quickly.
#pragma once

#include "scan_all/process/captured_stream.h"
#include "scan_all/process/child_process.h"
#include "scan_all/result/scan_outcome.h"
#include "scan_all/result/verdict.h"
#include "scan_all/run/poll_set.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <list>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace scan_all {

// A scan whose child has been reaped: module `index`, the child's id, and
// how long it ran.
struct EndedScan
{
    std::size_t index;
    pid_t pid;
    ScanOutcome outcome;
    std::chrono::microseconds took;
};

class RunningScans
{
public:
    using Clock = std::chrono::steady_clock;
    // What a child's end and output come to, for the module at a path
    // (judge_scan for a scanner).
    using Judge = ScanOutcome (*)(std::string_view path, ChildOutput child);

    RunningScans() = default;
    RunningScans(const RunningScans&) = delete;
    RunningScans& operator=(const RunningScans&) = delete;
    ~RunningScans() { kill_all(); }

    std::size_t size() const noexcept { return scans_.size(); }
    bool empty() const noexcept { return scans_.empty(); }

    // The module of the scan that has run longest, if any.
    std::optional<std::size_t> oldest() const noexcept;

    // How one scan is started.
    struct Start
    {
        std::size_t index;              // the module's place in the list
        std::string_view path;          // the module's path
        std::vector<std::string> argv;  // the command line
        // Its descriptors from 3 up to kVerdictFd (-1: none there).
        std::vector<int> passed;
        // Where it tells its verdict: at kVerdictFd, a pipe of its own.
        std::optional<VerdictReader::Teller> teller;
        std::chrono::milliseconds timeout;  // it is killed that long after it started
        Judge judge = judge_scan;           // what its end comes to
    };

    // The descriptor number of a scan's verdict channel.
    static constexpr int kVerdictFd = 4;

    // Starts a scan; the child's id. Throws ShortOfResources or Error
    // (child_process.h) when it cannot be started.
    pid_t start(Start start);

    void kill_all() noexcept;

    // Whether `pid` is the child of a running scan.
    bool has(pid_t pid) const noexcept;

    // Adds the descriptors of every scan to `poll`.
    void watch(PollSet& poll);

    // Milliseconds from `now` to the nearest deadline not yet passed (at
    // least 0), or -1 when there is none.
    int poll_timeout(Clock::time_point now) const noexcept;

    // After `poll` (as watch() gathered it) waited: reads the children's
    // output, hands each scan whose child has ended to `ended`, in start
    // order, and kills the ones past their deadline. Whether one ended.
    bool serve(const PollSet& poll, Clock::time_point now, const std::function<void(EndedScan)>& ended);

private:
    struct Scan
    {
        std::size_t index;
        std::string path;
        ChildProcess process;
        CapturedStream out, err, verdict;
        std::optional<VerdictReader> reader;  // of the verdict channel, where it has one
        Clock::time_point started, deadline;
        Judge judge;
        bool timed_out = false;
        PollSet::Slot pidfd_slot = PollSet::kNone, out_slot = PollSet::kNone, err_slot = PollSet::kNone,
                      verdict_slot = PollSet::kNone;
    };

    static void read_verdict(Scan& scan);
    static ScanOutcome outcome_of(Scan& scan, ChildEnd end);

    std::list<Scan> scans_;
};

}  // namespace scan_all
