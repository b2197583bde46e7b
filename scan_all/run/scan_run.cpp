// SPDX-License-Identifier: GPL-3.0-or-later
#include "scan_all/run/scan_run.h"

#include "scan_all/process/adopted_orphans.h"
#include "scan_all/process/signals.h"
#include "scan_all/process/captured_stream.h"
#include "scan_all/process/child_process.h"
#include "scan_all/moduleinfo/module_info_use.h"
#include "scan_all/run/parallel_for.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <list>
#include <poll.h>
#include <unistd.h>

namespace scan_all {
namespace {

using Clock = std::chrono::steady_clock;

// Lines that wait for an earlier, slower scan are held in memory; past this
// much no further scan is started until the output has caught up.
constexpr std::size_t kHeldOutputBudget = 64u << 20;

// Lines of scans that ended wait at most this long to be handed on together
// with the next ones, since handing them on may have to wait for the disk.
constexpr std::chrono::milliseconds kMadeLinesBound{10};

// How long a run that stops early waits for its reader to take the rest of
// a line already begun.
constexpr std::chrono::seconds kFinishLineBound{5};

// Errors of a start that may succeed once a running scan has ended.
bool is_shortage(int error) noexcept
{
    return error == EMFILE || error == ENFILE || error == EAGAIN || error == ENOMEM;
}

struct RunningScan
{
    std::size_t index;
    ChildProcess process;
    CapturedStream out, err;
    Clock::time_point started, deadline;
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
    ~RunningScans() { kill_all(); }
    std::list<RunningScan>& list() noexcept { return scans_; }

    void kill_all() noexcept
    {
        for (RunningScan& scan : scans_)
            scan.process.kill();
    }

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

// Starts the scan of module `index`; returns 0 or an errno value.
int start_scan(const RunSettings& settings, const std::vector<std::string>& modules, std::size_t index,
               std::list<RunningScan>& running)
{
    ChildPipe out, err;
    if (int error = make_child_pipe(&out))
        return error;
    if (int error = make_child_pipe(&err))
        return error;
    int error = 0;
    std::optional<ChildProcess> process = ChildProcess::spawn({settings.scanner, modules[index]},
                                                              out.write_end.get(), err.write_end.get(), &error);
    if (!process)
        return error;
    // Our copies of the write ends close here, so end of file comes when the
    // child's do.
    const Clock::time_point now = Clock::now();
    running.push_back(RunningScan{index, std::move(*process), {std::move(out.read_end), {}, kMaxReportBytes},
                                  {std::move(err.read_end), {}, kMaxDiagnosticBytes}, now,
                                  now + settings.timeout});
    return 0;
}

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

// The outcome of a scan whose child has been reaped.
ScanOutcome finished_outcome(RunningScan& scan, ChildEnd end)
{
    // Everything the child wrote before it ended is in the pipes now. A
    // descendant that left its group may still hold them open: not waited for.
    scan.out.drain();
    scan.err.drain();
    end.timed_out = scan.timed_out;
    return judge_scan(end, std::move(scan.out.bytes), !scan.out.overflowed, diagnostics_of(scan.err));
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

// The loop's state. Members are destroyed in reverse order: the scans are
// killed and reaped first, then whatever they left behind.
class ScanLoop
{
public:
    ScanLoop(const RunSettings& settings, const std::vector<std::string>& modules,
             std::vector<std::size_t> start_order, OrderedOutput& output, Progress& progress,
             const ScanFinished& finished, const LinesMade& made)
        : settings_(settings), modules_(modules), start_order_(std::move(start_order)), output_(output), progress_(progress),
          finished_(finished), made_(made)
    {
    }

    // A run that stops early kills its scans first, then finishes the line
    // that is partly written, so that the output ends with a whole line.
    RunEnd run()
    {
        RunEnd end = loop();
        if (end.kind != RunEnd::Kind::finished && end.kind != RunEnd::Kind::output_failed) {
            scans_.kill_all();
            end.unfinished_line_error = output_.finish_line(Clock::now() + kFinishLineBound);
        }
        return end;
    }

private:
    RunEnd loop()
    {
        while (true) {
            // The slots of the scans that ended are filled again before the
            // lines of those scans are handed on, which may take a while.
            const std::optional<RunEnd> end = start_scans();
            place_made(end.has_value() || (scans_.list().empty() && next_ >= start_order_.size()));
            if (end)
                return *end;
            if (output_.complete())
                break;
            show_progress();
            gather_poll_set();
            if (::poll(fds_.data(), fds_.size(), wait_bound(Clock::now())) < 0) {
                if (errno == EINTR || errno == EAGAIN)
                    continue;
                return {RunEnd::Kind::poll_failed, 0, errno, {}};
            }
            bool children_ended = false;
            if (std::optional<RunEnd> end = handle_own_events(&children_ended))
                return *end;
            if (handle_scans(Clock::now()) || children_ended)
                orphans_.kill_leftovers([this](pid_t pid) { return scans_.has(pid); });
        }
        return {};
    }

    // Which pollfd entries belong to one scan (-1: none).
    struct ScanSlots
    {
        int pidfd, out, err;
    };

    // Starts scans up to the number allowed, in the order given, while the
    // lines that wait for their turn fit in their budget; past it, only the
    // scan that the output waits for. A scan that cannot start for want of
    // descriptors or processes waits until one has ended, if any runs; else
    // the run stops.
    std::optional<RunEnd> start_scans()
    {
        while (scans_.list().size() < static_cast<std::size_t>(settings_.jobs) && next_ < start_order_.size()
               && !start_deferred_) {
            if (output_.held_bytes() >= kHeldOutputBudget && !bring_forward_awaited())
                break;
            const std::size_t index = start_order_[next_];
            const std::string& module = modules_[index];
            if (std::optional<ScanOutcome> refused = refused_path(module)) {
                const ModuleInfoMembers members = members_after_scan(settings_.moduleinfo, module, *refused);
                add_made(index, finished_(index, {result_members(module, *refused, members), refused->status, 0},
                                                          std::chrono::microseconds(0)));
                progress_.finished(refused->status);
                ++next_;
                continue;
            }
            if (settings_.moduleinfo == ModuleInfoMode::prefer) {
                if (next_ >= read_until_)
                    read_module_infos();
                if (std::optional<ModuleLine>& line = from_files_[index]) {
                    const ScanStatus status = line->status;
                    add_made(index, finished_(index, *line, std::chrono::microseconds(0)));
                    line.reset();
                    progress_.finished(status);
                    ++next_;
                    continue;
                }
            }
            if (int error = start_scan(settings_, modules_, index, scans_.list())) {
                if (!scans_.list().empty() && is_shortage(error)) {
                    start_deferred_ = true;
                    break;
                }
                return RunEnd{RunEnd::Kind::spawn_failed, 0, error, module};
            }
            ++next_;
        }
        return std::nullopt;
    }

    // The lines that --moduleinfo prefer makes from the files of the next
    // modules to start, a batch of them read by up to `jobs` threads: one
    // after the other, the files of a large folder would take longer than
    // the scans that they spare run side by side.
    void read_module_infos()
    {
        constexpr std::size_t kBatch = 256, kFilesPerThread = 4;
        if (from_files_.empty())
            from_files_.resize(modules_.size());
        const std::size_t first = next_;
        const std::size_t count = std::min(start_order_.size(), first + kBatch) - first;
        const std::size_t threads =
            std::min<std::size_t>(static_cast<std::size_t>(settings_.jobs), threads_for(count, kFilesPerThread));
        parallel_for(count, threads, 1, [&](std::size_t i) {
            const std::string& module = modules_[start_order_[first + i]];
            if (!refused_path(module))
                from_files_[start_order_[first + i]] = line_from_module_info(module);
        });
        read_until_ = first + count;
    }

    // Hands on the lines made, once the oldest of them has waited its bound,
    // or at once when `now` (nothing else is coming).
    void place_made(bool now)
    {
        if (made_lines_.empty())
            return;
        if (!now && Clock::now() < first_made_ + kMadeLinesBound)
            return;
        made_();
        for (std::pair<std::size_t, std::string>& line : made_lines_)
            output_.place(line.first, std::move(line.second));
        made_lines_.clear();
    }

    int wait_bound(Clock::time_point now)
    {
        const int scans = poll_timeout(scans_.list(), now);
        if (made_lines_.empty())
            return scans;
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(first_made_ + kMadeLinesBound - now);
        const int made = static_cast<int>(std::max<long long>(left.count(), 0));
        return scans < 0 ? made : std::min(scans, made);
    }

    void add_made(std::size_t index, std::string text)
    {
        if (made_lines_.empty())
            first_made_ = Clock::now();
        made_lines_.emplace_back(index, std::move(text));
    }

    // The progress shows the first module still running: the one that the
    // output waits for.
    void show_progress()
    {
        const std::list<RunningScan>& running = scans_.list();
        const std::size_t current = running.empty() ? modules_.size() : running.front().index;
        const std::pair<std::size_t, std::size_t> state(progress_.tally().total(), current);
        if (shown_ == state)
            return;
        progress_.show(current < modules_.size() ? modules_[current] : std::string());
        shown_ = state;
    }

    // Moves the module whose line the output waits for to the front of
    // those not yet started; false when it is not among them (it runs).
    bool bring_forward_awaited()
    {
        const auto rest = start_order_.begin() + static_cast<std::ptrdiff_t>(next_);
        const auto awaited = std::find(rest, start_order_.end(), output_.awaited());
        if (awaited == start_order_.end())
            return false;
        std::rotate(rest, awaited, awaited + 1);
        return true;
    }

    int add(int fd, short events)
    {
        if (fd < 0)
            return -1;
        fds_.push_back({fd, events, 0});
        return static_cast<int>(fds_.size() - 1);
    }

    bool ready(int slot) const noexcept { return slot >= 0 && fds_[static_cast<std::size_t>(slot)].revents != 0; }

    void gather_poll_set()
    {
        fds_.clear();
        scan_slots_.clear();
        termination_slot_ = add(termination_.fd(), POLLIN);
        child_ended_slot_ = add(child_ended_.fd(), POLLIN);
        output_slot_ = add(output_.fd(), output_.poll_events());
        for (const RunningScan& scan : scans_.list())
            scan_slots_.push_back({add(scan.process.pidfd(), POLLIN), add(scan.out.fd.get(), POLLIN),
                                   add(scan.err.fd.get(), POLLIN)});
    }

    std::optional<RunEnd> handle_own_events(bool* children_ended)
    {
        if (ready(termination_slot_)) {
            if (const std::optional<int> signal = termination_.take())
                return RunEnd{RunEnd::Kind::interrupted, *signal, 0, {}};
        }
        if (ready(child_ended_slot_)) {
            while (child_ended_.take()) {
            }
            *children_ended = true;
        }
        if (ready(output_slot_)) {
            if (int error = output_.on_ready(fds_[static_cast<std::size_t>(output_slot_)].revents))
                return RunEnd{RunEnd::Kind::output_failed, 0, error, {}};
        }
        return std::nullopt;
    }

    // Reads the children's output, takes in the ones that ended, and kills the
    // ones past their deadline. Whether a scan ended.
    bool handle_scans(Clock::time_point now)
    {
        bool ended = false;
        std::list<RunningScan>& running = scans_.list();
        auto slot = scan_slots_.begin();
        for (auto scan = running.begin(); scan != running.end(); ++slot) {
            if (ready(slot->out))
                scan->out.drain();
            if (ready(slot->err))
                scan->err.drain();
            if (ready(slot->pidfd) || slot->pidfd < 0) {
                if (const std::optional<ChildEnd> end = scan->process.try_reap()) {
                    const ScanOutcome outcome = finished_outcome(*scan, *end);
                    const std::string& module = modules_[scan->index];
                    const ModuleInfoMembers members = members_after_scan(settings_.moduleinfo, module, outcome);
                    const auto took = std::chrono::duration_cast<std::chrono::microseconds>(now - scan->started);
                    add_made(scan->index,
                                             finished_(scan->index,
                                                       {result_members(module, outcome, members), outcome.status,
                                                        outcome.audio_classes},
                                                       took));
                    progress_.finished(outcome.status);
                    scan = running.erase(scan);
                    ended = true;
                    start_deferred_ = false;
                    continue;
                }
            }
            if (!scan->timed_out && now >= scan->deadline) {
                scan->process.kill();
                scan->timed_out = true;
            }
            ++scan;
        }
        return ended;
    }

    const RunSettings& settings_;
    const std::vector<std::string>& modules_;
    std::vector<std::size_t> start_order_;
    OrderedOutput& output_;
    Progress& progress_;
    const ScanFinished& finished_;
    const LinesMade& made_;
    std::vector<std::pair<std::size_t, std::string>> made_lines_;  // (index, text) not yet placed
    Clock::time_point first_made_;  // when the first of made_lines_ was made
    // Blocked before the first child starts, so that none is missed.
    BlockedSignals termination_{termination_signals()};
    BlockedSignals child_ended_{std::vector<int>{SIGCHLD}};
    AdoptedOrphans orphans_;
    RunningScans scans_;
    std::size_t next_ = 0;  // first of start_order_ not yet started
    // --moduleinfo prefer: per module, the line made from its file, until it
    // is handed on; read for start_order_ up to read_until_.
    std::vector<std::optional<ModuleLine>> from_files_;
    std::size_t read_until_ = 0;
    bool start_deferred_ = false;  // a start failed for want of resources; retried when a scan ends
    std::vector<pollfd> fds_;
    std::vector<ScanSlots> scan_slots_;
    int termination_slot_ = -1, child_ended_slot_ = -1, output_slot_ = -1;
    std::optional<std::pair<std::size_t, std::size_t>> shown_;  // (done, current module) last drawn
};

}  // namespace

RunEnd run_scans(const RunSettings& settings, const std::vector<std::string>& modules,
                 const std::vector<std::size_t>& start_order, OrderedOutput& output, Progress& progress,
                 const ScanFinished& finished, const LinesMade& made)
{
    ScanLoop loop(settings, modules, start_order, output, progress, finished, made);
    return loop.run();
}

}  // namespace scan_all
