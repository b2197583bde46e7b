// SPDX-License-Identifier: GPL-3.0-or-later
// Lines that arrive in any order and leave in list order, written to a
// descriptor only when poll says it can take them, so that a slow reader
// never stalls the loop that watches the children. Each line is held once,
// from the moment it is placed until it is written.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <map>
#include <string>

namespace scan_all {

class OrderedOutput
{
public:
    enum class Order
    {
        list,     // line i after lines 0 to i-1
        arrival,  // each line as soon as it is placed, whatever its index
    };

    OrderedOutput(int fd, std::size_t line_count, Order order = Order::list);

    // Line `index` is done; it is written once all lines before it are.
    void place(std::size_t index, std::string line) { place(index, 1, std::move(line)); }
    // Lines `first` to `first + count - 1` are done, together in `lines`.
    void place(std::size_t first, std::size_t count, std::string lines);

    // Whether bytes of the next line in order wait for the descriptor.
    bool pending() const noexcept { return !ready_.empty(); }

    Order order() const noexcept { return order_; }

    // Whether every line has been placed and written.
    bool complete() const noexcept { return next_ == line_count_ && ready_.empty(); }

    // The first line not yet placed: the one the output waits for (the line
    // count once every line is placed).
    std::size_t awaited() const noexcept { return next_; }

    // Bytes placed and not yet written: what the output holds in memory.
    std::size_t held_bytes() const noexcept { return held_bytes_; }

    int fd() const noexcept { return fd_; }

    // Poll events to ask for: POLLOUT while bytes are pending, else none (a
    // pipe whose reader went away still reports POLLERR).
    short poll_events() const noexcept;

    // Acts on the descriptor's poll result. Throws Error when a write
    // fails; a reader gone while nothing is pending fails as EPIPE.
    void on_ready(short revents);

    // Writes the rest of a line that is partly written, so that the output
    // ends with a whole line; waits for the descriptor until `give_up` at
    // most. Throws Error when a write fails or the time is up.
    void finish_line(std::chrono::steady_clock::time_point give_up);

private:
    // Queues lines whose turn has come.
    void make_ready(std::size_t count, std::string lines);
    // Writes one piece of the first ready text; up to `end` of it at most.
    void write_piece(std::size_t end);

    int fd_;
    std::size_t line_count_;
    Order order_;
    // Placed before their turn: by first line, the count of lines and their text.
    std::map<std::size_t, std::pair<std::size_t, std::string>> waiting_;
    std::size_t next_ = 0;                        // the first line not yet placed in order
    // Lines in order, to be written: short lines together in one text (a
    // run answered from the cache has thousands of them ready at once), a
    // long one on its own, never copied.
    std::deque<std::string> ready_;
    std::size_t written_ = 0;                     // bytes of ready_.front() already written
    std::size_t held_bytes_ = 0;
    std::size_t piece_size_;                      // the most that one write may take
};

}  // namespace scan_all
