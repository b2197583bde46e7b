// SPDX-License-Identifier: GPL-3.0-or-later
#include "ordered_output.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace scan_all {

namespace {

// A pipe or socket that poll reports writable takes PIPE_BUF bytes without
// blocking; a file or a device takes any write at once.
std::size_t piece_size(int fd) noexcept
{
    // The kind of descriptor decides the size. When fstat fails the kind is unknown, so the
    // smaller PIPE_BUF applies.
    struct stat info{};
    if (::fstat(fd, &info) == 0 && !S_ISFIFO(info.st_mode) && !S_ISSOCK(info.st_mode))
        return 64 * 1024;
    return PIPE_BUF;
}

}  // namespace

OrderedOutput::OrderedOutput(int fd, std::size_t line_count)
    : fd_(fd), line_count_(line_count), piece_size_(piece_size(fd))
{
}

// Keeps the line until its turn. An index below next_ has already been taken for writing and one
// from line_count_ on does not exist, so both are dropped.
void OrderedOutput::place(std::size_t index, std::string line)
{
    if (index < next_ || index >= line_count_)
        return;
    held_bytes_ += line.size();
    waiting_[index] = std::move(line);
}

std::size_t OrderedOutput::awaited() const noexcept
{
    std::size_t index = next_;
    for (auto it = waiting_.lower_bound(index); it != waiting_.end() && it->first == index; ++it)
        ++index;
    return index;
}

short OrderedOutput::poll_events() const noexcept
{
    return pending() ? POLLOUT : 0;
}

int OrderedOutput::write_piece() noexcept
{
    // New text is taken only once the last one is fully written. next_ moves on here, at the
    // taking, so next_ alone does not tell that a line has been written.
    if (current_.empty()) {
        const auto head = waiting_.find(next_);
        if (head == waiting_.end())
            return 0;
        current_.swap(head->second);
        waiting_.erase(head);
        written_ = 0;
        ++next_;
        // Short lines that follow go out in the same write: a run answered
        // from the cache has thousands of them ready at once.
        for (auto line = waiting_.begin(); line != waiting_.end() && line->first == next_
                                           && current_.size() + line->second.size() <= piece_size_;
             line = waiting_.erase(line), ++next_)
            current_ += line->second;
        // Lines without text use up their index but need no write.
        if (current_.empty())
            return 0;
    }
    // At most a piece: that much the descriptor takes without blocking.
    const std::size_t chunk = std::min<std::size_t>(current_.size() - written_, piece_size_);
    const ssize_t n = ::write(fd_, current_.data() + written_, chunk);
    // After EINTR or EAGAIN written_ is unchanged, so the next call tries the same bytes again.
    if (n < 0)
        return (errno == EINTR || errno == EAGAIN) ? 0 : errno;
    written_ += static_cast<std::size_t>(n);
    held_bytes_ -= static_cast<std::size_t>(n);
    if (written_ == current_.size()) {
        // The swap also frees the buffer, which clear() may keep.
        std::string().swap(current_);
        written_ = 0;
    }
    return 0;
}

int OrderedOutput::on_ready(short revents) noexcept
{
    if (revents & POLLNVAL)
        return EBADF;
    if (!pending())
        return (revents & (POLLERR | POLLHUP)) ? EPIPE : 0;
    // POLLERR and POLLHUP lead to a write as well, so that its errno names the failure.
    if (!(revents & (POLLOUT | POLLERR | POLLHUP)))
        return 0;
    return write_piece();
}

int OrderedOutput::finish_line(std::chrono::steady_clock::time_point give_up) noexcept
{
    while (!current_.empty()) {
        // Rounded up, so that a remainder below one millisecond still waits instead of counting as
        // expired.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(give_up - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return ETIMEDOUT;
        pollfd fd{fd_, POLLOUT, 0};
        const int ready = ::poll(&fd, 1, static_cast<int>(std::min<long long>(left.count(), 1 << 30)));
        if (ready < 0 && errno != EINTR)
            return errno;
        // A time-out or an interrupted poll goes back to the top, where the deadline is checked
        // again.
        if (ready <= 0)
            continue;
        if (fd.revents & POLLNVAL)
            return EBADF;
        if (const int error = write_piece())
            return error;
    }
    return 0;
}

}  // namespace scan_all
