// Lines that arrive in any order and leave in list order, written to a
// descriptor only when poll says it can take them, so that a slow reader
// never stalls the loop that watches the children.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace scan_all {

class OrderedOutput
{
public:
    OrderedOutput(int fd, std::size_t line_count);

    // Line `index` is done; it is queued once all lines before it are.
    void place(std::size_t index, std::string line);

    // Whether queued bytes wait for the descriptor.
    bool pending() const noexcept { return written_ < queued_.size(); }

    // Whether every line has been placed and written.
    bool complete() const noexcept { return next_ == lines_.size() && !pending(); }

    int fd() const noexcept { return fd_; }

    // Poll events to ask for: POLLOUT while bytes are pending, else none (a
    // pipe whose reader went away still reports POLLERR).
    short poll_events() const noexcept;

    // Acts on the descriptor's poll result. Returns 0, or the errno value of
    // a failed write; a reader gone while nothing is pending gives EPIPE.
    int on_ready(short revents) noexcept;

private:
    int fd_;
    std::vector<std::optional<std::string>> lines_;
    std::size_t next_ = 0;       // first line not yet queued
    std::string queued_;
    std::size_t written_ = 0;    // bytes of queued_ already written
};

}  // namespace scan_all
