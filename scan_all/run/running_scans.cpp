// SPDX-License-Identifier: GPL-3.0-or-later
#include "scan_all/run/running_scans.h"

#include <algorithm>

namespace scan_all {
namespace {

// What the child wrote on stderr, and where it was cut, a line of its own.
std::string diagnostics_of(CapturedStream& err)
{
    std::string text = std::move(err.bytes);
    if (err.overflowed) {
        const std::size_t kept = text.size();
        if (!text.empty() && text.back() != '\n')
            text += '\n';
        text += "plugin_scan_all: diagnostics cut here, after " + std::to_string(kept) + " bytes; "
                + std::to_string(err.dropped) + " more not kept\n";
    }
    return text;
}

}  // namespace

std::optional<std::size_t> RunningScans::oldest() const noexcept
{
    if (scans_.empty())
        return std::nullopt;
    return scans_.front().index;
}

pid_t RunningScans::start(Start start)
{
    ChildPipe out = make_child_pipe();
    ChildPipe err = make_child_pipe();
    ChildPipe verdict;
    start.passed.resize(kVerdictFd - 3, -1);
    if (start.teller) {
        verdict = make_child_pipe();
        start.passed.push_back(verdict.write_end.get());
    }
    ChildProcess process = ChildProcess::spawn(start.argv, out.write_end.get(), err.write_end.get(), start.passed);
    const pid_t pid = process.pid();
    // Our copies of the write ends close here, so end of file comes when the
    // child's do. drain() reads at most 1 MiB at a time: no record is dropped.
    const Clock::time_point now = Clock::now();
    std::optional<VerdictReader> reader;
    if (start.teller)
        reader.emplace(*start.teller);
    scans_.push_back(Scan{start.index, std::string(start.path), std::move(process),
                          {std::move(out.read_end), {}, kMaxReportBytes},
                          {std::move(err.read_end), {}, kMaxDiagnosticBytes},
                          {std::move(verdict.read_end), {}, kMaxDiagnosticBytes}, std::move(reader), now,
                          now + start.timeout, start.judge});
    return pid;
}

void RunningScans::kill_all() noexcept
{
    for (Scan& scan : scans_)
        scan.process.kill();
}

bool RunningScans::has(pid_t pid) const noexcept
{
    return std::any_of(scans_.begin(), scans_.end(), [pid](const Scan& scan) { return scan.process.pid() == pid; });
}

void RunningScans::watch(PollSet& poll)
{
    for (Scan& scan : scans_) {
        scan.pidfd_slot = poll.add(scan.process.pidfd(), POLLIN);
        scan.out_slot = poll.add(scan.out.fd.get(), POLLIN);
        scan.err_slot = poll.add(scan.err.fd.get(), POLLIN);
        scan.verdict_slot = poll.add(scan.verdict.fd.get(), POLLIN);
    }
}

int RunningScans::poll_timeout(Clock::time_point now) const noexcept
{
    std::optional<Clock::time_point> nearest;
    for (const Scan& scan : scans_) {
        if (!scan.timed_out && (!nearest || scan.deadline < *nearest))
            nearest = scan.deadline;
    }
    if (!nearest)
        return -1;
    if (*nearest <= now)
        return 0;
    // Rounded up, so that the wake-up is not before the deadline.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*nearest - now);
    return static_cast<int>(std::min<long long>(left.count(), 1 << 30));
}

bool RunningScans::serve(const PollSet& poll, Clock::time_point now, const std::function<void(EndedScan)>& ended)
{
    bool any = false;
    for (auto scan = scans_.begin(); scan != scans_.end();) {
        if (poll.ready(scan->out_slot))
            scan->out.drain();
        if (poll.ready(scan->err_slot))
            scan->err.drain();
        if (poll.ready(scan->verdict_slot))
            read_verdict(*scan);
        // Without a pidfd, every pass looks.
        if (poll.ready(scan->pidfd_slot) || scan->pidfd_slot == PollSet::kNone) {
            const pid_t pid = scan->process.pid();
            if (const std::optional<ChildEnd> end = scan->process.try_reap()) {
                const auto took = std::chrono::duration_cast<std::chrono::microseconds>(now - scan->started);
                ended(EndedScan{scan->index, pid, outcome_of(*scan, *end), took});
                scan = scans_.erase(scan);
                any = true;
                continue;
            }
        }
        if (!scan->timed_out && now >= scan->deadline) {
            scan->process.kill();
            scan->timed_out = true;
        }
        ++scan;
    }
    return any;
}

void RunningScans::read_verdict(Scan& scan)
{
    scan.verdict.drain();
    if (scan.reader)
        scan.reader->take(scan.verdict.bytes);
    scan.verdict.bytes.clear();
}

ScanOutcome RunningScans::outcome_of(Scan& scan, ChildEnd end)
{
    // Everything the child wrote before it ended is in the pipes now. A
    // descendant that left its group may still hold them open: not waited for.
    scan.out.drain();
    scan.err.drain();
    read_verdict(scan);
    end.timed_out = scan.timed_out;
    ChildOutput child{end, std::move(scan.out.bytes), !scan.out.overflowed, diagnostics_of(scan.err), std::nullopt};
    if (scan.reader)
        child.verdict = scan.reader->verdict();
    return scan.judge(scan.path, std::move(child));
}

}  // namespace scan_all
