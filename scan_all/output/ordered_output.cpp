// SPDX-License-Identifier: GPL-3.0-or-later
#include "scan_all/output/ordered_output.h"

#include "scan_all/error.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace scan_all {

namespace {

// A pipe or socket that poll reports writable takes PIPE_BUF bytes without
// blocking; a file or a device takes any write at once.
std::size_t piece_size(int fd) noexcept
{
    struct stat info{};
    if (::fstat(fd, &info) == 0 && !S_ISFIFO(info.st_mode) && !S_ISSOCK(info.st_mode))
        return 64 * 1024;
    // A descriptor that fstat cannot describe is treated like a pipe, with the smaller limit.
    return PIPE_BUF;
}

}  // namespace

OrderedOutput::OrderedOutput(int fd, std::size_t line_count, Order order)
    : fd_(fd), line_count_(line_count), order_(order), piece_size_(piece_size(fd))
{
}

void OrderedOutput::place(std::size_t first, std::size_t count, std::string lines)
{
    // In arrival order the caller's index is replaced by the next free one, so nothing ever enters
    // waiting_.
    if (order_ == Order::arrival)
        first = next_;
    // Lines whose turn has passed and ranges that run beyond line_count_ are dropped before
    // held_bytes_ counts them.
    if (count == 0 || first < next_ || first + count > line_count_)
        return;
    held_bytes_ += lines.size();
    if (first != next_) {
        waiting_[first] = {count, std::move(lines)};
        return;
    }
    make_ready(count, std::move(lines));
    for (auto next = waiting_.begin(); next != waiting_.end() && next->first == next_; next = waiting_.erase(next))
        make_ready(next->second.first, std::move(next->second.second));
}

void OrderedOutput::make_ready(std::size_t count, std::string lines)
{
    next_ += count;
    // Lines without text still advance next_, but no empty string enters ready_, so pending()
    // means that there are bytes to write.
    if (lines.empty())
        return;
    // The text being written grows too: only its unwritten part counts.
    const std::size_t last_size = ready_.empty() ? 0 : ready_.back().size() - (ready_.size() == 1 ? written_ : 0);
    // With a piece of 4096, a sole text of 4000 bytes of which 3000 are written counts as 1000, so
    // 3000 more bytes still join it.
    if (!ready_.empty() && last_size + lines.size() <= piece_size_)
        ready_.back() += lines;
    else
        ready_.push_back(std::move(lines));
}

short OrderedOutput::poll_events() const noexcept
{
    return pending() ? POLLOUT : 0;
}

void OrderedOutput::write_piece(std::size_t end)
{
    if (ready_.empty())
        return;
    const std::string& text = ready_.front();
    // At most a piece: that much the descriptor takes without blocking.
    const std::size_t chunk = std::min<std::size_t>(std::min(end, text.size()) - written_, piece_size_);
    const ssize_t n = ::write(fd_, text.data() + written_, chunk);
    // written_ stays as it was, so the same bytes are tried again at the next poll.
    if (n < 0 && (errno == EINTR || errno == EAGAIN))
        return;
    if (n < 0)
        throw Error(std::strerror(errno));
    written_ += static_cast<std::size_t>(n);
    held_bytes_ -= static_cast<std::size_t>(n);
    // written_ is an offset into the front text, so it must return to 0 together with the pop.
    if (written_ == text.size()) {
        ready_.pop_front();
        written_ = 0;
    }
}

void OrderedOutput::on_ready(short revents)
{
    if (revents & POLLNVAL)
        throw Error(std::strerror(EBADF));
    if (!pending()) {
        if (revents & (POLLERR | POLLHUP))
            throw Error(std::strerror(EPIPE));
        return;
    }
    // An error or hangup is met with a write too, so that its errno becomes the message of the
    // Error.
    if (revents & (POLLOUT | POLLERR | POLLHUP))
        write_piece(std::string::npos);
}

void OrderedOutput::finish_line(std::chrono::steady_clock::time_point give_up)
{
    // The line in progress ends at the first newline from where the writing
    // stopped; none is in progress when it stopped after one.
    const auto in_progress = [this] { return !ready_.empty() && written_ > 0 && ready_.front()[written_ - 1] != '\n'; };
    while (in_progress()) {
        // For "ab\ncd\n" with 1 byte written, end is 3: the loop stops after "b\n" and leaves
        // "cd\n" queued.
        const std::size_t newline = ready_.front().find('\n', written_);
        const std::size_t end = newline == std::string::npos ? std::string::npos : newline + 1;
        // Rounded up, so that a last fraction of a millisecond still counts as time left.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(give_up - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            throw Error("the reader took nothing more");
        pollfd fd{fd_, POLLOUT, 0};
        const int ready = ::poll(&fd, 1, static_cast<int>(std::min<long long>(left.count(), 1 << 30)));
        if (ready < 0 && errno != EINTR)
            throw Error(std::strerror(errno));
        // After a timeout or a signal the loop computes the time left anew, so interruptions do
        // not extend the wait.
        if (ready <= 0)
            continue;
        if (fd.revents & POLLNVAL)
            throw Error(std::strerror(EBADF));
        write_piece(end);
    }
}

}  // namespace scan_all
