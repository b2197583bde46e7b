#include "ordered_output.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <poll.h>
#include <unistd.h>

namespace scan_all {

OrderedOutput::OrderedOutput(int fd, std::size_t line_count) : fd_(fd), lines_(line_count) {}

void OrderedOutput::place(std::size_t index, std::string line)
{
    lines_.at(index) = std::move(line);
    if (!pending()) {
        queued_.clear();
        written_ = 0;
    }
    while (next_ < lines_.size() && lines_[next_]) {
        queued_ += *lines_[next_];
        lines_[next_].reset();
        ++next_;
    }
}

short OrderedOutput::poll_events() const noexcept
{
    return pending() ? POLLOUT : 0;
}

int OrderedOutput::on_ready(short revents) noexcept
{
    if (revents & POLLNVAL)
        return EBADF;
    if (!pending())
        return (revents & (POLLERR | POLLHUP)) ? EPIPE : 0;
    if (!(revents & (POLLOUT | POLLERR | POLLHUP)))
        return 0;
    // At most PIPE_BUF bytes: that much a pipe reported writable takes
    // without blocking.
    const std::size_t chunk = std::min<std::size_t>(queued_.size() - written_, PIPE_BUF);
    const ssize_t n = ::write(fd_, queued_.data() + written_, chunk);
    if (n < 0)
        return (errno == EINTR || errno == EAGAIN) ? 0 : errno;
    written_ += static_cast<std::size_t>(n);
    return 0;
}

}  // namespace scan_all
