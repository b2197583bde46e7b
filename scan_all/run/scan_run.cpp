// SPDX-License-Identifier: GPL-3.0-or-later
#include "scan_all/run/scan_run.h"

#include "scan_all/check/check_judgement.h"
#include "scan_all/describe/probe_judgement.h"
#include "scan_all/error.h"
#include "scan_all/moduleinfo/module_info_use.h"
#include "scan_all/output/ordered_output.h"
#include "scan_all/output/progress.h"
#include "scan_all/process/adopted_orphans.h"
#include "scan_all/process/containment.h"
#include "scan_all/process/signals.h"
#include "scan_all/run/poll_set.h"
#include "scan_all/run/running_scans.h"

#include <algorithm>
#include <csignal>
#include <deque>
#include <map>
#include <utility>

namespace scan_all {
namespace {

using Clock = std::chrono::steady_clock;

// Lines that wait for an earlier, slower scan are held in memory; past this
// much no further scan is started until the output has caught up.
constexpr std::size_t kHeldOutputBudget = 64u << 20;

// How a run that stops early waits for its reader to take the rest of a
// line already begun.
constexpr std::chrono::seconds kFinishLineBound{5};

// A plain scan after a probe that did not finish gets what is left of the
// module's time limit, and at least this (or the whole limit, where that is
// shorter): time to load a module again that the probe loaded.
constexpr std::chrono::milliseconds kPlainScanAtLeast{1000};

// A probe that ended abnormally in an audio class runs again without it,
// at most this many times for a module (each time without one class more),
// all its probes together within twice the module's time limit.
constexpr std::size_t kMaxProbeReruns = 16;

// A checker that ended abnormally in a check runs again without it, at
// most this many times for a module (each time without one check more),
// all its runs together within twice the checker's time limit.
constexpr std::size_t kMaxCheckReruns = 16;

// The programs run for a module.
enum class Program
{
    scanner,
    probe,
    checker,
};

// The lines made and not yet placed into the output. Those of scans that
// end close together are handed on together, since handing them on may have
// to wait for the disk: each waits at most kBound for the next ones.
class MadeLines
{
public:
    static constexpr std::chrono::milliseconds kBound{10};

    bool empty() const noexcept { return lines_.empty(); }

    void add(std::size_t index, std::string text)
    {
        if (lines_.empty())
            first_made_ = Clock::now();
        lines_.emplace_back(index, std::move(text));
    }

    // Whether the oldest line has waited its bound at `now`.
    bool due(Clock::time_point now) const noexcept { return now >= first_made_ + kBound; }

    // Milliseconds from `now` until they are due (at least 0).
    int until_due(Clock::time_point now) const noexcept
    {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(first_made_ + kBound - now);
        return static_cast<int>(std::max<long long>(left.count(), 0));
    }

    // Places every line into `output`, after `made` was told.
    void hand_on(const LinesMade& made, OrderedOutput& output)
    {
        made();
        for (std::pair<std::size_t, std::string>& line : lines_)
            output.place(line.first, std::move(line.second));
        lines_.clear();
    }

private:
    std::vector<std::pair<std::size_t, std::string>> lines_;  // (index, text)
    Clock::time_point first_made_;
};

// The loop's state. Members are destroyed in reverse order: the scans are
// killed and reaped first, then whatever they left behind.
// A module whose scan found audio classes, while the checker runs for it:
// the scan's outcome, how long its programs ran, the checks that ended
// earlier runs, how much of twice the checker's limit they used, and the
// time that the next run gets.
struct AwaitingCheck
{
    ScanOutcome outcome;
    std::chrono::microseconds took{0};
    std::vector<CheckCulprit> culprits;
    std::chrono::milliseconds spent{0};
    std::chrono::milliseconds next_timeout{0};
};

class ScanLoop
{
public:
    ScanLoop(const RunSettings& settings, const std::vector<std::string>& modules,
             std::vector<std::size_t> start_order, OrderedOutput& output, Progress& progress,
             const ScanFinished& finished, const LinesMade& made)
        : settings_(settings), modules_(modules), start_order_(std::move(start_order)), output_(output),
          progress_(progress), finished_(finished), made_(made)
    {
    }

    // A run that stops early kills its scans first, then finishes the line
    // that is partly written, so that the output ends with a whole line.
    RunEnd run()
    {
        RunEnd end = loop();
        if (end.kind != RunEnd::Kind::finished && end.kind != RunEnd::Kind::output_failed) {
            scans_.kill_all();
            try {
                output_.finish_line(Clock::now() + kFinishLineBound);
            } catch (const Error& error) {
                end.unfinished_line = error.what();
            }
        }
        return end;
    }

private:
    // Which descriptors of the loop's own are in the poll set.
    struct OwnSlots
    {
        PollSet::Slot termination = PollSet::kNone, child_ended = PollSet::kNone, output = PollSet::kNone,
                      events = PollSet::kNone;
    };

    RunEnd loop()
    {
        while (true) {
            // The slots of the scans that ended are filled again before the
            // lines of those scans are handed on, which may take a while.
            const std::optional<RunEnd> end = start_scans();
            place_made(end.has_value() || (scans_.empty() && plain_next_.empty() && next_ >= start_order_.size()));
            if (end)
                return *end;
            if (output_.complete())
                return {};
            show_progress();
            const OwnSlots own = gather_poll_set();
            try {
                if (!poll_.wait(wait_bound(Clock::now())))
                    continue;
            } catch (const Error& error) {
                return RunEnd{RunEnd::Kind::poll_failed, 0, error.what(), {}, {}};
            }
            bool children_ended = false;
            if (std::optional<RunEnd> stop = handle_own_events(own, &children_ended))
                return *stop;
            const bool scans_ended = scans_.serve(poll_, Clock::now(), [this](EndedScan scan) {
                Containment::Start start;
                try {
                    if (settings_.containment)
                        start = settings_.containment->scan_ended(scan.pid);
                } catch (const Error& error) {
                    // The scanner never ran: as a start that failed.
                    failed_start_ = RunEnd{RunEnd::Kind::spawn_failed, 0, error.what(), modules_[scan.index], {}};
                    return;
                }
                start_deferred_ = false;
                scan.outcome.sandboxed = start.sandboxed;
                add_sandbox_refusals(scan.outcome, start.refusals);
                ended(std::move(scan));
            });
            if (scans_ended || children_ended)
                orphans_.kill_leftovers([this](pid_t pid) { return scans_.has(pid); });
            if (failed_start_)
                return *failed_start_;
        }
    }

    // Starts scans up to the number allowed, in the order given, while the
    // lines that wait for their turn fit in their budget; past it, only the
    // scan that the output waits for. A scan that cannot start for want of
    // descriptors or processes waits until one has ended, if any runs; else
    // the run stops.
    std::optional<RunEnd> start_scans()
    {
        if (std::optional<RunEnd> end = start_plain_scans())
            return end;
        if (std::optional<RunEnd> end = start_probe_reruns())
            return end;
        if (std::optional<RunEnd> end = start_check_runs())
            return end;
        while (scans_.size() < static_cast<std::size_t>(settings_.jobs) && next_ < start_order_.size()
               && !start_deferred_) {
            // Lines in arrival order wait only for the reader.
            if (output_.held_bytes() >= kHeldOutputBudget
                && (output_.order() == OrderedOutput::Order::arrival || !bring_forward_awaited()))
                break;
            const std::size_t index = start_order_[next_];
            if (std::optional<ModuleLine> line = line_without_scan(index)) {
                finish(index, *line, std::chrono::microseconds(0));
                ++next_;
                continue;
            }
            if (!start(index, settings_.probe.empty() ? Program::scanner : Program::probe, settings_.timeout))
                return failed_start_;
            progress_.started(index);
            ++next_;
        }
        return std::nullopt;
    }

    // Starts `program` for module `index`, to be killed after `timeout`;
    // false when it did not start:
    // then either start_deferred_ is set, where it may start once a running
    // scan has ended, or failed_start_ says why the run stops (a sandbox that
    // could not run the program included: the scan is not retried).
    bool start(std::size_t index, Program program, std::chrono::milliseconds timeout)
    {
        const std::string& module = modules_[index];
        const bool describe = program == Program::probe, check = program == Program::checker;
        // The checker takes --verdict-fd, as every plugin_check that --checker can name.
        const bool verdicts = check || (describe ? settings_.probe_verdicts : settings_.scanner_verdicts);
        std::vector<std::string> argv = {check ? settings_.checker : describe ? settings_.probe : settings_.scanner};
        if (describe && settings_.probe_parameters)
            argv.emplace_back("--parameters");
        std::vector<int> channel;
        if (verdicts) {
            channel.push_back(RunningScans::kVerdictFd);
            argv.insert(argv.end(), {"--verdict-fd", std::to_string(RunningScans::kVerdictFd)});
        }
        RunningScans::Judge judge = judge_scan;
        if (describe) {
            // The classes that ended earlier probes of the module are skipped.
            std::vector<ProbeCulprit> culprits;
            if (const auto runs = probe_runs_.find(index); runs != probe_runs_.end())
                culprits = runs->second.culprits;
            for (const ProbeCulprit& culprit : culprits)
                argv.insert(argv.end(), {"--skip", culprit.uid});
            argv.push_back("--");
            judge = [culprits = std::move(culprits)](std::string_view path, ChildOutput child) {
                return judge_probe(path, std::move(child), culprits);
            };
        }
        if (check) {
            // The checks that ended earlier runs of the module are skipped.
            std::vector<CheckCulprit> culprits = awaiting_check_.at(index).culprits;
            for (const CheckCulprit& culprit : culprits)
                argv.insert(argv.end(), {"--skip-check", culprit.uid + ":" + culprit.check});
            argv.push_back("--");
            judge = [culprits = std::move(culprits)](std::string_view path, ChildOutput child) {
                return judge_check(path, std::move(child), culprits);
            };
        }
        argv.push_back(module);
        if (settings_.containment)
            argv = settings_.containment->command(argv, module, channel);
        std::optional<VerdictReader::Teller> teller;
        if (verdicts)
            teller = check      ? VerdictReader::Teller::checker
                     : describe ? VerdictReader::Teller::probe
                                : VerdictReader::Teller::scanner;
        RunningScans::Start started{index,   module, std::move(argv),
                                    {settings_.containment ? settings_.containment->report_fd() : -1},
                                    teller,  timeout, std::move(judge)};
        try {
            pid_t pid = -1;
            try {
                pid = scans_.start(std::move(started));
            } catch (const ShortOfResources&) {
                if (scans_.empty())
                    throw;
                start_deferred_ = true;
                return false;
            }
            if (settings_.containment)
                settings_.containment->confirm_first_start(pid);
        } catch (const Error& error) {
            failed_start_ = RunEnd{RunEnd::Kind::spawn_failed, 0, error.what(), module, {}};
            return false;
        }
        return true;
    }

    // The plain scans of described modules whose probe did not finish, before
    // any other scan: the output may wait for them.
    std::optional<RunEnd> start_plain_scans()
    {
        while (scans_.size() < static_cast<std::size_t>(settings_.jobs) && !plain_next_.empty() && !start_deferred_) {
            const std::size_t index = plain_next_.front();
            if (!start(index, Program::scanner, awaiting_plain_.at(index).left))
                return failed_start_;
            plain_next_.pop_front();
        }
        return std::nullopt;
    }

    // Probes of modules whose last probe ended in a class, run again
    // without it, before any new module's scan.
    std::optional<RunEnd> start_probe_reruns()
    {
        while (scans_.size() < static_cast<std::size_t>(settings_.jobs) && !rerun_next_.empty() && !start_deferred_) {
            const std::size_t index = rerun_next_.front();
            if (!start(index, Program::probe, probe_runs_.at(index).next_timeout))
                return failed_start_;
            rerun_next_.pop_front();
        }
        return std::nullopt;
    }

    // The checker's runs of modules whose scan ended, and again of those
    // whose last run ended in a check, before any new module's scan.
    std::optional<RunEnd> start_check_runs()
    {
        while (scans_.size() < static_cast<std::size_t>(settings_.jobs) && !check_next_.empty() && !start_deferred_) {
            const std::size_t index = check_next_.front();
            if (!start(index, Program::checker, awaiting_check_.at(index).next_timeout))
                return failed_start_;
            check_next_.pop_front();
        }
        return std::nullopt;
    }

    // Whether the checker that ended, which ended in a check, is to run
    // again without it: within kMaxCheckReruns, not for a check already
    // skipped, and with time left of twice the checker's limit (each run
    // gets one limit at most).
    bool rerun_check(AwaitingCheck& runs, const EndedScan& scan)
    {
        const CheckCulprit& culprit = *scan.outcome.check_culprit;
        // A run killed at its deadline counts its limit (not the moments
        // after it, until it was reaped).
        const std::chrono::milliseconds spent =
            runs.spent + (culprit.timed_out ? runs.next_timeout : std::chrono::ceil<std::chrono::milliseconds>(scan.took));
        const std::chrono::milliseconds left = 2 * settings_.check_timeout - spent;
        const bool named = std::any_of(runs.culprits.begin(), runs.culprits.end(), [&](const CheckCulprit& skipped) {
            return skipped.uid == culprit.uid && skipped.check == culprit.check;
        });
        if (named || runs.culprits.size() >= kMaxCheckReruns
            || left < std::min(settings_.check_timeout, kPlainScanAtLeast))
            return false;
        runs.culprits.push_back(culprit);
        runs.spent = spent;
        runs.next_timeout = std::min(settings_.check_timeout, left);
        return true;
    }

    // A run of the checker ended: it runs again without the check it ended
    // in, or the module's line is made, the scan's with the check's members.
    void check_ended(EndedScan scan)
    {
        AwaitingCheck& runs = awaiting_check_.at(scan.index);
        runs.took += scan.took;
        runs.outcome.sandboxed = runs.outcome.sandboxed && scan.outcome.sandboxed;
        merge_sandbox_refusals(runs.outcome.sandbox_refused, scan.outcome.sandbox_refused);
        if (scan.outcome.check_culprit && rerun_check(runs, scan)) {
            check_next_.push_back(scan.index);
            return;
        }
        ScanOutcome outcome = std::move(runs.outcome);
        outcome.check = std::move(scan.outcome.check);
        const std::chrono::microseconds took = runs.took;
        awaiting_check_.erase(scan.index);
        finish(scan.index, line_after_scan(settings_.moduleinfo, modules_[scan.index], outcome), took);
    }

    // Whether the probe that ended, which ended in a class, is to run again
    // without it: within kMaxProbeReruns, not for a class already skipped,
    // and with time left of twice the module's limit (each run gets one
    // limit at most). What the probe was refused, and its time, are kept
    // for the module's line.
    bool rerun_probe(EndedScan& scan)
    {
        const auto earlier = probe_runs_.find(scan.index);
        const ProbeRuns before = earlier != probe_runs_.end() ? earlier->second : ProbeRuns{};
        const ProbeCulprit& culprit = *scan.outcome.culprit;
        // A probe killed at its deadline counts its limit (not the moments
        // after it, until it was reaped).
        const std::chrono::milliseconds limit = before.culprits.empty() ? settings_.timeout : before.next_timeout;
        const std::chrono::milliseconds spent =
            before.spent + (culprit.timed_out ? limit : std::chrono::ceil<std::chrono::milliseconds>(scan.took));
        const std::chrono::milliseconds left = 2 * settings_.timeout - spent;
        const bool named = std::any_of(before.culprits.begin(), before.culprits.end(),
                                       [&](const ProbeCulprit& skipped) { return skipped.uid == culprit.uid; });
        if (named || before.culprits.size() >= kMaxProbeReruns
            || left < std::min(settings_.timeout, kPlainScanAtLeast))
            return false;
        ProbeRuns& runs = probe_runs_[scan.index];
        runs.culprits.push_back(culprit);
        runs.took += scan.took;
        runs.spent = spent;
        runs.next_timeout = std::min(settings_.timeout, left);
        runs.sandboxed = runs.sandboxed && scan.outcome.sandboxed;
        merge_sandbox_refusals(runs.refused, scan.outcome.sandbox_refused);
        rerun_next_.push_back(scan.index);
        return true;
    }

    // The last probe of a module that ran more than one: the line stands
    // for them all. Whether there were earlier ones.
    bool take_earlier_probes(EndedScan& scan)
    {
        const auto runs = probe_runs_.find(scan.index);
        if (runs == probe_runs_.end())
            return false;
        scan.took += runs->second.took;
        scan.outcome.sandboxed = scan.outcome.sandboxed && runs->second.sandboxed;
        merge_sandbox_refusals(runs->second.refused, scan.outcome.sandbox_refused);
        scan.outcome.sandbox_refused = std::move(runs->second.refused);
        probe_runs_.erase(runs);
        return true;
    }

    // A scan ended: its line is made, unless it is a probe's that ended in
    // a class (it runs again without it) or one that waits for a plain scan
    // of its module; the plain scan's line takes the description.
    void ended(EndedScan scan)
    {
        if (awaiting_check_.count(scan.index)) {
            check_ended(std::move(scan));
            return;
        }
        if (scan.outcome.culprit && rerun_probe(scan))
            return;
        const bool probed_again =
            !settings_.probe.empty() && !awaiting_plain_.count(scan.index) && take_earlier_probes(scan);
        if (const auto waiting = awaiting_plain_.find(scan.index); waiting != awaiting_plain_.end()) {
            // The line stands for both: sandboxed where both were, refused
            // what either was.
            ScanOutcome& probe = waiting->second.outcome;
            scan.outcome.description = std::move(probe.description);
            scan.took += waiting->second.took;
            scan.outcome.sandboxed = scan.outcome.sandboxed && probe.sandboxed;
            merge_sandbox_refusals(probe.sandbox_refused, scan.outcome.sandbox_refused);
            scan.outcome.sandbox_refused = std::move(probe.sandbox_refused);
            awaiting_plain_.erase(waiting);
        } else if (needs_plain_scan(scan.outcome)) {
            // After more than one probe, what is left of twice the limit.
            const auto limit = probed_again ? 2 * settings_.timeout : settings_.timeout;
            const std::chrono::milliseconds left =
                std::max(std::chrono::ceil<std::chrono::milliseconds>(limit - scan.took),
                         std::min(settings_.timeout, kPlainScanAtLeast));
            awaiting_plain_.emplace(scan.index, AwaitingPlain{std::move(scan.outcome), scan.took, left});
            plain_next_.push_back(scan.index);
            return;
        }
        if (!settings_.checker.empty()) {
            // A module with audio classes is checked, with its scan's time.
            if (scan.outcome.status == ScanStatus::ok) {
                awaiting_check_.emplace(scan.index, AwaitingCheck{std::move(scan.outcome), scan.took, {}, {},
                                                                  settings_.check_timeout});
                check_next_.push_back(scan.index);
                return;
            }
            scan.outcome.check = not_checked();
        }
        finish(scan.index, line_after_scan(settings_.moduleinfo, modules_[scan.index], scan.outcome), scan.took);
    }

    // The line of a module that is not scanned: a path that the scanner
    // would take for an option, or with --moduleinfo prefer one whose file
    // stands for it.
    std::optional<ModuleLine> line_without_scan(std::size_t index) const
    {
        const std::string& module = modules_[index];
        // A scanner of one's own may read its paths its own way.
        if (std::optional<ScanOutcome> refused = refused_path(module, !settings_.scanner_named)) {
            if (!settings_.probe.empty())
                refused->description = not_described();
            if (!settings_.checker.empty())
                refused->check = not_checked();
            return line_after_scan(settings_.moduleinfo, module, *refused);
        }
        if (settings_.moduleinfo == ModuleInfoMode::prefer)
            return line_from_module_info(module);
        return std::nullopt;
    }

    // Whatever made it, a module's line is made into its text, held to be
    // handed on, and counted.
    void finish(std::size_t index, const ModuleLine& line, std::chrono::microseconds took)
    {
        made_lines_.add(index, finished_(index, line, took));
        progress_.finished(index, line.status, line.sandboxed, line.open_object);
    }

    // Hands on the lines made, once the oldest of them has waited its bound,
    // or at once when `now` (nothing else is coming).
    void place_made(bool now)
    {
        if (!made_lines_.empty() && (now || made_lines_.due(Clock::now())))
            made_lines_.hand_on(made_, output_);
    }

    int wait_bound(Clock::time_point now) const noexcept
    {
        const int scans = scans_.poll_timeout(now);
        if (made_lines_.empty())
            return scans;
        const int made = made_lines_.until_due(now);
        return scans < 0 ? made : std::min(scans, made);
    }

    // The progress shows the module that has run longest: the one that the
    // output waits for.
    void show_progress()
    {
        const std::size_t current = scans_.oldest().value_or(modules_.size());
        const std::pair<std::size_t, std::size_t> state(progress_.tally().total(), current);
        if (shown_ == state && progress_.line_shown())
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

    OwnSlots gather_poll_set()
    {
        poll_.clear();
        OwnSlots own;
        own.termination = poll_.add(termination_.fd(), POLLIN);
        own.child_ended = poll_.add(child_ended_.fd(), POLLIN);
        own.output = poll_.add(output_.fd(), output_.poll_events());
        if (ProgressEvents* events = progress_.events())
            own.events = poll_.add(events->fd(), events->poll_events());
        scans_.watch(poll_);
        return own;
    }

    std::optional<RunEnd> handle_own_events(const OwnSlots& own, bool* children_ended)
    {
        if (poll_.ready(own.termination)) {
            if (const std::optional<int> signal = termination_.take())
                return RunEnd{RunEnd::Kind::interrupted, *signal, {}, {}, {}};
        }
        if (poll_.ready(own.child_ended)) {
            while (child_ended_.take()) {
            }
            *children_ended = true;
        }
        if (poll_.ready(own.events))
            progress_.events()->on_ready(poll_.events_of(own.events));
        if (poll_.ready(own.output)) {
            progress_.make_room_for_output();
            try {
                output_.on_ready(poll_.events_of(own.output));
            } catch (const Error& error) {
                return RunEnd{RunEnd::Kind::output_failed, 0, error.what(), {}, {}};
            }
        }
        return std::nullopt;
    }

    const RunSettings& settings_;
    const std::vector<std::string>& modules_;
    std::vector<std::size_t> start_order_;
    std::size_t next_ = 0;         // first of start_order_ not yet started
    bool start_deferred_ = false;  // a start failed for want of resources; retried when a scan ends
    std::optional<RunEnd> failed_start_;  // a sandbox could not run its scanner: the run stops
    std::deque<std::size_t> plain_next_;  // described modules whose plain scan is to start
    // A probe that did not finish, until the plain scan of its module ends:
    // its description, whether it was sandboxed, what it was refused, how
    // long it ran, and the time that the plain scan gets.
    struct AwaitingPlain
    {
        ScanOutcome outcome;
        std::chrono::microseconds took;
        std::chrono::milliseconds left;
    };
    std::map<std::size_t, AwaitingPlain> awaiting_plain_;
    // The probes of a module so far, while it is probed again: the classes
    // they ended in, how long they ran and how much of the module's time they
    // used, whether they were sandboxed and what they were refused, and the
    // time the next one gets.
    struct ProbeRuns
    {
        std::vector<ProbeCulprit> culprits;
        std::chrono::microseconds took{0};
        std::chrono::milliseconds spent{0};  // of twice the module's limit
        bool sandboxed = true;
        std::vector<SandboxRefusal> refused;
        std::chrono::milliseconds next_timeout{0};
    };
    std::map<std::size_t, ProbeRuns> probe_runs_;
    std::map<std::size_t, AwaitingCheck> awaiting_check_;
    std::deque<std::size_t> rerun_next_;  // modules whose probe is to run again
    std::deque<std::size_t> check_next_;  // modules whose checker is to run (again)
    OrderedOutput& output_;
    Progress& progress_;
    const ScanFinished& finished_;
    const LinesMade& made_;
    MadeLines made_lines_;
    // Blocked before the first child starts, so that none is missed.
    BlockedSignals termination_{termination_signals()};
    BlockedSignals child_ended_{std::vector<int>{SIGCHLD}};
    AdoptedOrphans orphans_;
    RunningScans scans_;
    PollSet poll_;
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
