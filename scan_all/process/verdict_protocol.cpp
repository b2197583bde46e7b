// SPDX-License-Identifier: GPL-3.0-or-later
#include "scan_all/process/verdict_protocol.h"

#include "scan_all/process/captured_stream.h"
#include "scan_all/process/child_process.h"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <optional>
#include <poll.h>

namespace scan_all {
namespace {

// The answer comes at once from a program that knows the question.
constexpr std::chrono::seconds kAnswerBound{5};

}  // namespace

// Starts the program with its stdout on a pipe, then alternates between draining that pipe and
// trying to reap the child until it has ended or the time is up. Early returns leave the cleanup
// to the destructors, with ChildProcess killing a child that still runs.
ProtocolAnswer ask_verdict_protocol(const std::string& program, std::string_view answer)
{
    const io::UniqueFd null(::open("/dev/null", O_WRONLY | O_CLOEXEC));
    if (!null.valid())
        return ProtocolAnswer::silent;
    ChildPipe out;
    try {
        out = make_child_pipe();
    } catch (const Error&) {
        return ProtocolAnswer::silent;
    }
    std::optional<ChildProcess> child;
    try {
        child.emplace(ChildProcess::spawn({program, "--verdict-protocol"}, out.write_end.get(), null.get(), {}, "/"));
    } catch (const Error&) {
        return ProtocolAnswer::not_run;
    }
    // Our copy must go, as a pipe shows its end only once every write end is closed.
    out.write_end.reset();
    // One byte of room beyond the answer keeps a longer output from being cut down to a match: 30
    // for the 29 bytes of kScannerProtocolAnswer.
    CapturedStream said{std::move(out.read_end), {}, answer.size() + 1};
    const auto give_up = std::chrono::steady_clock::now() + kAnswerBound;
    std::optional<ChildEnd> end;
    while (!end) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(give_up - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return ProtocolAnswer::silent;  // killed and reaped as the child goes
        // poll() passes over a negative descriptor, so a pidfd of -1 does no harm here.
        pollfd watched[2] = {{said.fd.get(), POLLIN, 0}, {child->pidfd(), POLLIN, 0}};
        // Without a pidfd, its end is looked for every few milliseconds.
        const int wait = child->pidfd() < 0 ? 10 : static_cast<int>(left.count());
        if (::poll(watched, 2, wait) < 0 && errno != EINTR)
            return ProtocolAnswer::silent;
        said.drain();
        end = child->try_reap();
    }
    // Picks up what the child wrote between the last drain and its end.
    said.drain();
    return end->exit_status == 0 && !said.overflowed && said.bytes == answer ? ProtocolAnswer::speaks
                                                                             : ProtocolAnswer::silent;
}

}  // namespace scan_all
