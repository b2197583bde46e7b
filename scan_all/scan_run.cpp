#include "scan_run.h"

#include "adopted_orphans.h"
#include "blocked_signals.h"
#include "child_process.h"
#include "result_line.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <list>
#include <poll.h>
#include <unistd.h>

namespace scan_all {
namespace {

using Clock = std::chrono::steady_clock;

// The most of a child's stdout and stderr that is kept; the rest is read and
// dropped so that the child never blocks on a full pipe.
constexpr std::size_t kMaxReportBytes = 64u << 20;
constexpr std::size_t kMaxDiagnosticBytes = 1u << 20;

struct CapturedStream
{
    UniqueFd fd;  // our read end; closed at end of file
    std::string bytes;
    std::size_t limit = 0;
    bool overflowed = false;

    // Reads what is there now, without blocking.
    void drain() noexcept
    {
        char buffer[65536];
        while (fd.valid()) {
            const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && errno == EAGAIN)
                return;
            if (n <= 0) {
                fd.reset();
                return;
            }
            const std::size_t room = limit - bytes.size();
            const auto count = static_cast<std::size_t>(n);
            if (count > room)
                overflowed = true;
            try {
                bytes.append(buffer, std::min(count, room));
            } catch (...) {
                overflowed = true;
            }
        }
    }
};

struct RunningScan
{
    std::size_t index;
    ChildProcess process;
    CapturedStream out, err;
    Clock::time_point deadline;
    bool timed_out = false;
};

// The running scans; whatever way the run ends, all of them are killed
// before any is waited for, so a broken run ends quickly.
class RunningScans
{
public:
    RunningScans() = default;
    RunningScans(const RunningScans&) = delete;
    RunningScans& operator=(const RunningScans&) = delete;
    ~RunningScans()
    {
        for (RunningScan& scan : scans_)
            scan.process.kill_group();
    }
    std::list<RunningScan>& list() noexcept { return scans_; }

    bool has(pid_t pid) const noexcept
    {
        for (const RunningScan& scan : scans_) {
            if (scan.process.pid() == pid)
                return true;
        }
        return false;
    }

private:
    std::list<RunningScan> scans_;
};

struct Pipe
{
    UniqueFd read_end, write_end;
};

int make_pipe(Pipe* pipe) noexcept
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return errno;
    pipe->read_end.reset(fds[0]);
    pipe->write_end.reset(fds[1]);
    const int flags = ::fcntl(fds[0], F_GETFL);
    if (flags < 0 || ::fcntl(fds[0], F_SETFL, flags | O_NONBLOCK) != 0)
        return errno;
    return 0;
}

// Starts the scan of module `index`; returns 0 or an errno value.
int start_scan(const RunSettings& settings, const std::vector<std::string>& modules, std::size_t index,
               std::list<RunningScan>& running)
{
    Pipe out, err;
    if (int error = make_pipe(&out))
        return error;
    if (int error = make_pipe(&err))
        return error;
    int error = 0;
    std::optional<ChildProcess> process = ChildProcess::spawn({settings.scanner, modules[index]},
                                                              out.write_end.get(), err.write_end.get(), &error);
    if (!process)
        return error;
    // Our copies of the write ends close here, so end of file comes when the
    // child's do.
    running.push_back(RunningScan{index, std::move(*process), {std::move(out.read_end), {}, kMaxReportBytes},
                                  {std::move(err.read_end), {}, kMaxDiagnosticBytes},
                                  Clock::now() + settings.timeout});
    return 0;
}

// The outcome of a scan whose child has been reaped.
ScanOutcome finished_outcome(RunningScan& scan, ChildEnd end)
{
    // Everything the child wrote before it ended is in the pipes now. A
    // descendant that left its group may still hold them open: not waited for.
    scan.out.drain();
    scan.err.drain();
    end.timed_out = scan.timed_out;
    return judge_scan(end, scan.out.bytes, !scan.out.overflowed, scan.err.bytes);
}

int poll_timeout(const std::list<RunningScan>& running, Clock::time_point now)
{
    std::optional<Clock::time_point> nearest;
    for (const RunningScan& scan : running) {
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

}  // namespace

RunEnd run_scans(const RunSettings& settings, const std::vector<std::string>& modules, OrderedOutput& output,
                 Progress& progress)
{
    // Blocked before the first child starts, so that none is missed.
    BlockedSignals termination({SIGINT, SIGTERM, SIGHUP});
    BlockedSignals child_ended({SIGCHLD});
    // Declared before the scans: what they leave behind is killed after them.
    AdoptedOrphans orphans;
    RunningScans scans;
    std::list<RunningScan>& running = scans.list();
    std::size_t next = 0;
    std::vector<pollfd> fds;
    // Which pollfd entries belong to which scan: pidfd, stdout, stderr (-1: none).
    struct Slots { int pidfd, out, err; };
    std::vector<Slots> slots;
    std::optional<std::pair<std::size_t, std::size_t>> shown;  // (done, module) last drawn

    while (!output.complete()) {
        while (running.size() < static_cast<std::size_t>(settings.jobs) && next < modules.size()) {
            if (int error = start_scan(settings, modules, next, running))
                return {RunEnd::Kind::spawn_failed, 0, error, modules[next]};
            ++next;
        }
        const std::size_t current = running.empty() ? modules.size() : running.front().index;
        if (!shown || shown->first != progress.tally().total() || shown->second != current) {
            progress.show(current < modules.size() ? modules[current] : std::string());
            shown.emplace(progress.tally().total(), current);
        }

        fds.clear();
        slots.clear();
        const auto add = [&fds](int fd, short events) {
            if (fd < 0)
                return -1;
            fds.push_back({fd, events, 0});
            return static_cast<int>(fds.size() - 1);
        };
        const int termination_slot = add(termination.fd(), POLLIN);
        const int child_ended_slot = add(child_ended.fd(), POLLIN);
        const int output_slot = add(output.fd(), output.poll_events());
        for (const RunningScan& scan : running)
            slots.push_back({add(scan.process.pidfd(), POLLIN), add(scan.out.fd.get(), POLLIN),
                             add(scan.err.fd.get(), POLLIN)});

        if (::poll(fds.data(), fds.size(), poll_timeout(running, Clock::now())) < 0) {
            if (errno == EINTR || errno == EAGAIN)
                continue;
            return {RunEnd::Kind::poll_failed, 0, errno, {}};
        }
        if (termination_slot >= 0 && fds[termination_slot].revents) {
            if (const std::optional<int> signal = termination.take())
                return {RunEnd::Kind::interrupted, *signal, 0, {}};
        }
        if (child_ended_slot >= 0 && fds[child_ended_slot].revents) {
            while (child_ended.take()) {
            }
        }
        if (output_slot >= 0 && fds[output_slot].revents) {
            if (int error = output.on_ready(fds[output_slot].revents))
                return {RunEnd::Kind::output_failed, 0, error, {}};
        }

        const Clock::time_point now = Clock::now();
        auto slot = slots.begin();
        for (auto scan = running.begin(); scan != running.end(); ++slot) {
            const auto ready = [&fds](int index) { return index >= 0 && fds[index].revents != 0; };
            if (ready(slot->out))
                scan->out.drain();
            if (ready(slot->err))
                scan->err.drain();
            if (ready(slot->pidfd) || slot->pidfd < 0) {
                if (const std::optional<ChildEnd> end = scan->process.try_reap()) {
                    const ScanOutcome outcome = finished_outcome(*scan, *end);
                    output.place(scan->index, result_line(modules[scan->index], outcome));
                    progress.finished(outcome.status);
                    scan = running.erase(scan);
                    continue;
                }
            }
            if (!scan->timed_out && now >= scan->deadline) {
                scan->process.kill_group();
                scan->timed_out = true;
            }
            ++scan;
        }
        orphans.reap_ended([&scans](pid_t pid) { return scans.has(pid); });
    }
    return {};
}

}  // namespace scan_all
