// SPDX-License-Identifier: GPL-3.0-or-later
#include "scan_all/process/containment.h"

#include "scan_all/error.h"
#include "sandbox/namespaces.h"
#include "sandbox/policy/landlock_ruleset.h"
#include "sandbox/policy/policy.h"

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#include <utility>

namespace scan_all {
namespace {

// How long the first scan's sandbox may take to run its scanner before the
// run goes on without waiting for it (its end tells then).
constexpr std::chrono::seconds kFirstStartBound{5};

}  // namespace

// Builds the command line that starts each scan through the sandbox program, and learns from one
// pipe shared by those sandboxes how each start went. The first command() or sandbox_refusal()
// settles what the system offers, and later calls use the stored answer. Records of several scans
// can be mixed in the pipe, so whichever method reads it files them in records_kept_ or
// refusals_kept_ by the sandbox's pid, and scan_ended() takes out those of its own. Call command()
// before report_fd(), confirm_first_start() and scan_ended(): while available_ is unset they act
// as if scans ran directly.
Containment::Containment(std::string sandbox_program, SandboxMode mode, std::vector<std::string> reads,
                         Report report)
    : sandbox_program_(std::move(sandbox_program)), mode_(mode), reads_(std::move(reads)), report_(std::move(report))
{
}

void Containment::open_records()
{
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        throw Error(std::strerror(errno));
    records_.reset(ends[0]);
    records_write_end_.reset(ends[1]);
    // Only the read end stops blocking, so that read_record() can drain the pipe until it is
    // empty; the write end that the sandboxes get keeps its blocking writes.
    const int flags = ::fcntl(ends[0], F_GETFL);
    if (flags < 0 || ::fcntl(ends[0], F_SETFL, flags | O_NONBLOCK) != 0)
        throw Error(std::strerror(errno));
}

void Containment::find_out()
{
    // Without the pipe no failure of a sandbox could be told from its
    // scanner's end: the scans run directly then.
    try {
        open_records();
        if (const int error = sandbox::namespaces_available())
            throw Error(std::strerror(error));
        // Set only after both the pipe and the namespaces were had, so a true value also vouches
        // for records_ and records_write_end_.
        available_ = true;
    } catch (const Error& error) {
        available_ = false;
        namespaces_missing_ = error.what();
    }
    // Insisting on the sandbox, the run says why it does not scan instead.
    if (!*available_ && mode_ != SandboxMode::required)
        report_("no namespaces for the scans (" + namespaces_missing_
                + "): they run uncontained and unsandboxed, and what a module starts may outlive a run killed by "
                  "SIGKILL");
    // With the mode off, scans still run in namespaces where there are some; only the policy is
    // left out, as sandboxed_ stays false.
    if (mode_ == SandboxMode::off)
        return;
    const bool landlock = sandbox::landlock::kernel_abi() > 0;
    sandboxed_ = *available_ && landlock;
    if (*available_ && !landlock && mode_ == SandboxMode::automatic)
        report_("the kernel offers no Landlock: the scans run unsandboxed");
}

bool Containment::expects_sandbox() const noexcept
{
    // Before the first scan this can answer true and later turn false, once find_out() has met
    // missing namespaces.
    if (available_)
        return sandboxed_;
    return mode_ != SandboxMode::off && sandbox::landlock::kernel_abi() > 0;
}

std::optional<std::string> Containment::sandbox_refusal()
{
    if (!available_)
        find_out();
    if (!*available_)
        return "no namespaces: " + namespaces_missing_;
    if (!sandboxed_)
        return "the kernel offers no Landlock";
    return std::nullopt;
}

std::vector<std::string> Containment::command(const std::vector<std::string>& argv, const std::string& bundle,
                                              const std::vector<int>& passed)
{
    if (!available_)
        find_out();
    if (!*available_)
        return argv;
    // The 3 is the place of the first descriptor that ChildProcess::spawn() passes on, so
    // report_fd() has to come first there. With passed {4} and no policy, argv {S, M} becomes:
    // program --report-fd 3 --pass-fd 4 -- S M.
    std::vector<std::string> command = {sandbox_program_, "--report-fd", "3"};
    for (const int fd : passed) {
        command.emplace_back("--pass-fd");
        command.push_back(std::to_string(fd));
    }
    if (sandboxed_) {
        for (const std::string& path : reads_) {
            command.emplace_back("--sandbox-read");
            command.push_back(path);
        }
        command.emplace_back("--sandbox");
        command.push_back(bundle);
    }
    // Ends the sandbox's own options, so that nothing in argv is taken for one of them.
    command.emplace_back("--");
    command.insert(command.end(), argv.begin(), argv.end());
    return command;
}

int Containment::report_fd() const noexcept
{
    return available_.value_or(false) ? records_write_end_.get() : -1;
}

bool Containment::read_record(sandbox::StartRecord* record, std::string* refusals) noexcept
{
    ssize_t got;
    // An empty pipe gives -1 with EAGAIN, which ends the loop and is told as false below.
    while ((got = ::read(records_.get(), record, sizeof *record)) < 0 && errno == EINTR) {
    }
    if (got != static_cast<ssize_t>(sizeof *record))
        return false;
    if (record->error != sandbox::kRefusalsFollow)
        return true;
    // Its text came in the same write: it is in the pipe whole.
    char text[sandbox::kMaxRefusalText];
    // In a record of this kind, policy holds the length of the text that follows, capped here to
    // what the buffer can take.
    const std::size_t length = std::min<std::size_t>(record->policy, sizeof text);
    while ((got = ::read(records_.get(), text, length)) < 0 && errno == EINTR) {
    }
    try {
        refusals->assign(text, got > 0 ? static_cast<std::size_t>(got) : 0);
    } catch (...) {
        refusals->clear();  // the line goes without them
    }
    return true;
}

void Containment::keep(const sandbox::StartRecord& record, std::string refusals) noexcept
{
    // The method is noexcept, so a failed allocation must be swallowed here or it would end the
    // whole run.
    try {
        if (record.error != sandbox::kRefusalsFollow)
            records_kept_.push_back(record);
        else if (!refusals.empty())
            refusals_kept_.emplace_back(record.sandbox_pid, std::move(refusals));
    } catch (...) {
        // its scan counts as unsandboxed, or as started, or refused nothing
    }
}

void Containment::take_records() noexcept
{
    sandbox::StartRecord record{};
    std::string refusals;
    // The text moved out in one round is never read in the next: read_record() sets it anew for a
    // refusals record, and keep() ignores it for the others.
    while (read_record(&record, &refusals))
        keep(record, std::move(refusals));
}

Containment::Start Containment::scan_ended(pid_t pid)
{
    if (!available_.value_or(false))
        return {};
    // The sandbox has ended: its record is in the pipe.
    take_records();
    const auto found = std::find_if(records_kept_.begin(), records_kept_.end(),
                                    [pid](const sandbox::StartRecord& r) { return r.sandbox_pid == pid; });
    if (found == records_kept_.end())
        return {};
    // Copied before erase() makes the iterator invalid.
    const sandbox::StartRecord record = *found;
    records_kept_.erase(found);
    if (record.error != 0)
        throw Error(std::strerror(record.error));
    const unsigned gaps = record.policy & ~sandbox::kPolicyApplied;
    // Speaks only when a gap is new: with 0b01 already reported, gaps of 0b01 stay silent, while
    // 0b11 leaves 0b10 and is reported with both.
    if ((record.policy & sandbox::kPolicyApplied) && (gaps & ~gaps_reported_)) {
        gaps_reported_ |= gaps;
        report_("the scans' sandbox lacks: " + sandbox::describe_gaps(gaps) + "; the rest of it holds");
    }
    // Gaps in kGapsSaidOnly are masked out first, so they are reported but do not count against
    // the scan; any other gap makes sandboxed false.
    Start start{(record.policy & ~sandbox::kGapsSaidOnly) == sandbox::kPolicyApplied, {}};
    const auto refused = std::find_if(refusals_kept_.begin(), refusals_kept_.end(),
                                      [pid](const auto& entry) { return entry.first == pid; });
    if (refused != refusals_kept_.end()) {
        start.refusals = std::move(refused->second);
        // Taken out so that a later child with the same pid does not inherit these refusals.
        refusals_kept_.erase(refused);
    }
    return start;
}

void Containment::confirm_first_start(pid_t pid)
{
    if (!available_.value_or(false) || first_start_confirmed_)
        return;
    // Set before the wait, so a timeout or a throw also uses up the one confirmation.
    first_start_confirmed_ = true;
    const auto give_up = std::chrono::steady_clock::now() + kFirstStartBound;
    for (;;) {
        pollfd entry{records_.get(), POLLIN, 0};
        // Rounded up, so that a last 0.4 ms waits as 1 ms instead of counting as no time left.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(give_up - std::chrono::steady_clock::now());
        if (left.count() <= 0 || (::poll(&entry, 1, static_cast<int>(left.count())) < 0 && errno != EINTR))
            return;  // its end tells
        // Its record, whichever it is, comes before any other sandbox's.
        sandbox::StartRecord record{};
        std::string refusals;
        if (!read_record(&record, &refusals))
            continue;
        // Kept before it is looked at, since scan_ended() will need this record, and those of
        // other scans, later.
        keep(record, std::move(refusals));
        if (record.sandbox_pid == pid && record.error != sandbox::kRefusalsFollow) {
            if (record.error != 0)
                throw Error(std::strerror(record.error));
            return;
        }
    }
}

}  // namespace scan_all
