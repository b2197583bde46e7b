// SPDX-License-Identifier: GPL-3.0-or-later
// A stop asked for from any thread, or a signal handler, and seen by the
// run's poll loop.
#pragma once

#include "io/unique_fd.h"

#include <atomic>
#include <cstdint>
#include <sys/eventfd.h>
#include <unistd.h>

namespace client {

class StopSignal
{
public:
    StopSignal() noexcept : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

    // False where no descriptor could be had.
    bool valid() const noexcept { return fd_.valid(); }

    // Readable once a stop has been asked for (and drained).
    int fd() const noexcept { return fd_.get(); }

    // A store and a write: safe in a signal handler. It stays asked for.
    void request() noexcept
    {
        requested_.store(true);
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = ::write(fd_.get(), &one, sizeof one);
    }

    bool requested() const noexcept { return requested_.load(); }

    // Empties the descriptor, so that a poll does not wake for it again.
    void drain() noexcept
    {
        std::uint64_t count;
        [[maybe_unused]] const ssize_t read = ::read(fd_.get(), &count, sizeof count);
    }

private:
    io::UniqueFd fd_;
    std::atomic<bool> requested_{false};
};

}  // namespace client
