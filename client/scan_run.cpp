// SPDX-License-Identifier: GPL-3.0-or-later
#include "client/scan_run.h"

#include "client/child.h"
#include "client/error.h"
#include "text/terminal_text.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <unistd.h>

namespace client {
namespace {

using Clock = std::chrono::steady_clock;

// The descriptor plugin_scan_all writes its progress events to.
constexpr int kProgressFd = 3;
// After SIGTERM, how long it has to kill its scans and end: it waits a few
// seconds at most for its own reader, which we are.
constexpr auto kStopGrace = std::chrono::seconds(10);
// After its end, how long what is left in the pipes is read: a process that
// it left behind could hold them open.
constexpr auto kDrainBound = std::chrono::seconds(5);
// The longest line taken: a result line holds at most 64 MiB of report, a
// description of 64 MiB and 1 MiB of each standard error, escaped.
constexpr std::size_t kResultLineLimit = std::size_t{256} << 20;
constexpr std::size_t kProgressLineLimit = std::size_t{1} << 20;
// A longer line of standard error is handed on in pieces of this size.
constexpr std::size_t kMessageLineLimit = std::size_t{64} << 10;
// Of a line that is not used, the bytes that the message shows.
constexpr std::size_t kShownBytes = 200;

// One pipe that plugin_scan_all writes to, read in whole lines.
struct Stream
{
    io::UniqueFd fd;
    std::string pending;  // the bytes after the last newline

    bool open() const noexcept { return fd.valid(); }

    // Reads what the pipe has and hands each whole line to `line`; closes it
    // at its end. Throws client::Error when reading fails.
    template <typename LineFunction>
    void read(LineFunction&& line)
    {
        char buffer[65536];
        const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EAGAIN || errno == EINTR)
                return;
            throw Error(std::string("cannot read plugin_scan_all's output: ") + std::strerror(errno));
        }
        if (got == 0) {
            fd.reset();
            return;
        }
        const std::size_t searched = pending.size();
        pending.append(buffer, static_cast<std::size_t>(got));
        std::size_t begin = 0;
        for (std::size_t end = pending.find('\n', searched); end != std::string::npos;
             end = pending.find('\n', begin)) {
            line(std::string_view(pending).substr(begin, end - begin));
            begin = end + 1;
        }
        pending.erase(0, begin);
    }
};

struct Pipe
{
    io::UniqueFd read_end, write_end;
};

Pipe make_pipe()
{
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        throw Error(std::string("cannot make a pipe for plugin_scan_all: ") + std::strerror(errno));
    Pipe pipe{io::UniqueFd(ends[0]), io::UniqueFd(ends[1])};
    if (::fcntl(pipe.read_end.get(), F_SETFL, O_NONBLOCK) != 0)
        throw Error(std::string("cannot make a pipe for plugin_scan_all: ") + std::strerror(errno));
    return pipe;
}

// The first bytes of `line`, on one line, for a message.
std::string shown(std::string_view line)
{
    if (line.size() <= kShownBytes)
        return textlib::terminal_text(line);
    return textlib::terminal_text(line.substr(0, kShownBytes)) + "... (" + std::to_string(line.size())
           + " bytes)";
}

std::string signal_name(int signal)
{
    const char* abbreviation = ::sigabbrev_np(signal);
    return abbreviation ? std::string("SIG") + abbreviation : "signal " + std::to_string(signal);
}

std::string end_message(const ChildEnd& end, const std::string& last_message)
{
    std::string message = end.signal ? "plugin_scan_all was killed by " + signal_name(end.signal)
                          : end.exit_status >= 0
                              ? "plugin_scan_all ended with status " + std::to_string(end.exit_status)
                              : std::string("plugin_scan_all was reaped by another part of the program");
    if (!last_message.empty())
        message += ": " + textlib::terminal_text(last_message);
    return message;
}

// The loop: one poll over the stop signal, the three pipes and the child's
// end, until the child is reaped and the pipes are read to their end.
class ScanRun
{
public:
    ScanRun(const Options& options, RunHandler& handler, StopSignal& stop) : handler_(handler), stop_(stop)
    {
        Pipe out = make_pipe(), err = make_pipe(), progress = make_pipe();
        const std::string program = options.program.empty() ? installed_scan_all() : options.program;
        child_.emplace(scan_all_arguments(options, program, kProgressFd), out.write_end.get(), err.write_end.get(),
                       progress.write_end.get());
        // Our copies of the write ends go, so that each pipe ends with the
        // child and what it handed them to.
        out_.fd = std::move(out.read_end);
        err_.fd = std::move(err.read_end);
        progress_.fd = std::move(progress.read_end);
    }

    RunEnd run(std::string& error)
    {
        while (!ended_ || out_.open() || err_.open() || progress_.open()) {
            if (ended_ && Clock::now() >= drain_until_)
                break;
            if (kill_at_ && Clock::now() >= *kill_at_) {
                child_->kill();
                kill_at_.reset();
            }
            wait_and_serve();
        }
        return judge(error);
    }

private:
    void wait_and_serve()
    {
        std::array<pollfd, 5> entries{};
        std::size_t count = 0;
        const auto watch = [&](int fd) {
            entries[count] = pollfd{fd, POLLIN, 0};
            return fd >= 0 ? &entries[count++] : nullptr;
        };
        const pollfd* stop = terminated_ || ended_ ? nullptr : watch(stop_.fd());
        const pollfd* out = out_.open() ? watch(out_.fd.get()) : nullptr;
        const pollfd* progress = progress_.open() ? watch(progress_.fd.get()) : nullptr;
        const pollfd* err = err_.open() ? watch(err_.fd.get()) : nullptr;
        const pollfd* end = ended_ ? nullptr : watch(child_->pidfd());
        if (::poll(entries.data(), count, poll_timeout()) < 0) {
            if (errno == EINTR)
                return;
            throw Error(std::string("cannot wait for plugin_scan_all: ") + std::strerror(errno));
        }
        if ((stop && stop->revents) || (!ended_ && !terminated_ && stop_.requested())) {
            stop_.drain();
            end_early();
        }
        // The results before the events, so that a host sees a module's
        // result no later than its "ended" where both are waiting.
        if (out && out->revents)
            out_.read([&](std::string_view line) { take_result(line); });
        if (progress && progress->revents)
            progress_.read([&](std::string_view line) { take_event(line); });
        if (err && err->revents) {
            err_.read([&](std::string_view line) { take_message(line); });
            if (err_.pending.size() > kMessageLineLimit) {
                take_message(err_.pending);
                err_.pending.clear();
            }
        }
        check_line_limits();
        if (!ended_ && (!end || end->revents) && child_->try_reap(end_)) {
            ended_ = true;
            drain_until_ = Clock::now() + kDrainBound;
        }
    }

    // Until the next deadline; without a pidfd, a look at the child now and
    // then.
    int poll_timeout() const
    {
        std::optional<Clock::time_point> next = kill_at_;
        if (ended_)
            next = drain_until_;
        int timeout = -1;
        if (next) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(*next - Clock::now()).count();
            timeout = static_cast<int>(std::max<decltype(left)>(0, std::min<decltype(left)>(left, 60000)));
        }
        if (!ended_ && child_->pidfd() < 0 && (timeout < 0 || timeout > 50))
            timeout = 50;
        return timeout;
    }

    // SIGTERM, and SIGKILL should it not end in time.
    void end_early()
    {
        if (terminated_ || ended_)
            return;
        child_->terminate();
        terminated_ = true;
        kill_at_ = Clock::now() + kStopGrace;
    }

    void fail(std::string message)
    {
        if (failure_.empty())
            failure_ = std::move(message);
        end_early();
    }

    void take_result(std::string_view line)
    {
        if (!failure_.empty())
            return;
        try {
            handler_.result(read_result_line(line));
        } catch (const Error& why) {
            fail(std::string("plugin_scan_all printed a line that is not a result (") + why.what() + "): "
                 + shown(line));
        }
    }

    void take_event(std::string_view line)
    {
        if (!failure_.empty())
            return;
        try {
            handler_.progress(read_progress_event(line));
        } catch (const Error& why) {
            fail(std::string("plugin_scan_all wrote a progress event that is not one (") + why.what() + "): "
                 + shown(line));
        }
    }

    void take_message(std::string_view line)
    {
        last_message_ = std::string(line);
        handler_.message(line);
    }

    void check_line_limits()
    {
        if (out_.pending.size() > kResultLineLimit) {
            fail("plugin_scan_all printed a line longer than " + std::to_string(kResultLineLimit) + " bytes: "
                 + shown(out_.pending));
            out_.pending.clear();
        }
        if (progress_.pending.size() > kProgressLineLimit) {
            fail("plugin_scan_all wrote a progress event longer than " + std::to_string(kProgressLineLimit)
                 + " bytes: " + shown(progress_.pending));
            progress_.pending.clear();
        }
    }

    RunEnd judge(std::string& error)
    {
        if (!err_.pending.empty())
            take_message(err_.pending);
        if (failure_.empty() && !terminated_ && !out_.pending.empty())
            failure_ = "plugin_scan_all's output ended within a line: " + shown(out_.pending);
        if (failure_.empty() && !terminated_ && !progress_.pending.empty())
            failure_ = "plugin_scan_all's progress events ended within a line: " + shown(progress_.pending);
        if (!failure_.empty()) {
            error = failure_;
            return RunEnd::failed;
        }
        if (end_.exit_status == 0)
            return RunEnd::finished;
        if (terminated_)
            return RunEnd::stopped;
        error = end_message(end_, last_message_);
        return RunEnd::failed;
    }

    RunHandler& handler_;
    StopSignal& stop_;
    std::optional<Child> child_;
    Stream out_, err_, progress_;
    bool ended_ = false;
    bool terminated_ = false;
    ChildEnd end_;
    std::optional<Clock::time_point> kill_at_;
    Clock::time_point drain_until_;
    std::string failure_;
    std::string last_message_;
};

}  // namespace

RunEnd run_scan_all(const Options& options, RunHandler& handler, StopSignal& stop, std::string& error)
{
    if (stop.requested())
        return RunEnd::stopped;
    ScanRun run(options, handler, stop);
    return run.run(error);
}

}  // namespace client
