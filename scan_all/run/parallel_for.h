// SPDX-License-Identifier: GPL-3.0-or-later
// Work on every index of a list, spread over a few threads once the list is
// long enough to pay for them.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace scan_all {

// Threads worth starting for `items` items, one for each `per_thread` of
// them, up to the processors (at most 16: the file system's locks let no
// more than that help).
inline std::size_t threads_for(std::size_t items, std::size_t per_thread)
{
    const std::size_t processors = std::max(1u, std::thread::hardware_concurrency());
    return std::min<std::size_t>({processors, 16, items / std::max<std::size_t>(per_thread, 1) + 1});
}

// Calls work(state, index) for every index below `count`, each exactly
// once, on `threads` threads (this one among them). Each thread has a
// `State` of its own, and takes the indices in runs of `run` neighbours, so
// that what one index leaves in its state (an open folder) tends to serve
// the next. Returns the states. The first exception thrown is thrown again
// here once every thread has stopped.
template <typename State, typename Work>
std::vector<State> parallel_for(std::size_t count, std::size_t threads, std::size_t run, Work work)
{
    threads = std::max<std::size_t>(threads, 1);
    run = std::max<std::size_t>(run, 1);
    std::vector<State> states(threads);
    std::atomic<std::size_t> next{0};
    std::exception_ptr failure;
    std::mutex failure_lock;
    const auto part = [&](State& state) {
        try {
            for (std::size_t begin; (begin = next.fetch_add(run)) < count;) {
                for (std::size_t index = begin; index < std::min(begin + run, count); ++index)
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
    // A thread that cannot be started leaves its share to the others.
    for (std::size_t thread = 1; thread < threads; ++thread) {
        try {
            helpers.emplace_back(part, std::ref(states[thread]));
        } catch (const std::system_error&) {
            break;
        }
    }
    part(states[0]);
    for (std::thread& helper : helpers)
        helper.join();
    if (failure)
        std::rethrow_exception(failure);
    return states;
}

}  // namespace scan_all
