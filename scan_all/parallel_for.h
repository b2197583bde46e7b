// SPDX-License-Identifier: GPL-3.0-or-later
// Work on every index of a list, spread over a few threads once the list is
// long enough to pay for them.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace scan_all {

// Calls work(state, index) for every index below `count`, each exactly
// once. Each thread has a `State` of its own, and takes the indices in runs
// of neighbours, so that what one index leaves in its state (an open folder)
// tends to serve the next. A thread starts for each `per_thread` indices, up
// to eight and the processor count. The first exception thrown is thrown
// again here once every thread has stopped.
template <typename State, typename Work>
void parallel_for(std::size_t count, std::size_t per_thread, Work work)
{
    constexpr std::size_t kRun = 64;
    const std::size_t threads = std::min<std::size_t>(
        {std::max(1u, std::thread::hardware_concurrency()), 8, count / std::max<std::size_t>(per_thread, 1) + 1});
    std::atomic<std::size_t> next{0};
    std::exception_ptr failure;
    std::mutex failure_lock;
    const auto run = [&] {
        try {
            State state;
            for (std::size_t begin; (begin = next.fetch_add(kRun)) < count;) {
                for (std::size_t index = begin; index < std::min(begin + kRun, count); ++index)
                    work(state, index);
            }
        } catch (...) {
            next = count;
            const std::lock_guard<std::mutex> locked(failure_lock);
            if (!failure)
                failure = std::current_exception();
        }
    };
    std::vector<std::thread> helpers;
    for (std::size_t part = 1; part < threads; ++part)
        helpers.emplace_back(run);
    run();
    for (std::thread& helper : helpers)
        helper.join();
    if (failure)
        std::rethrow_exception(failure);
}

}  // namespace scan_all
