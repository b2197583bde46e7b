// SPDX-License-Identifier: GPL-3.0-or-later
// Work on indices that are handed over while it runs, spread over a few
// threads once there is enough of it to pay for them.
#pragma once

#include "scan_all/run/descriptor_budget.h"

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace scan_all {

// Threads worth starting for `items` items, one for each `per_thread` of
// them, up to the processors (at most 16: the file system's locks let no
// more than that help).
inline std::size_t threads_for(std::size_t items, std::size_t per_thread)
{
    return std::min<std::size_t>({processor_count(), 16, items / std::max<std::size_t>(per_thread, 1) + 1});
}

// Calls work(state, index) exactly once for every index of every range
// given to add(), on `threads` threads: threads - 1 of its own, which start
// at once, and the one that calls finish(). Each thread has a `State` of its
// own and takes the indices in runs of `run` neighbours, so that what one
// index leaves in its state (an open folder) tends to serve the next.
template <typename State>
class ParallelWork
{
public:
    using Work = std::function<void(State&, std::size_t)>;

    ParallelWork(std::size_t threads, std::size_t run, Work work)
        : run_(std::max<std::size_t>(run, 1)), work_(std::move(work)), states_(std::max<std::size_t>(threads, 1))
    {
        // A thread that cannot be started leaves its share to the others.
        for (std::size_t thread = 1; thread < states_.size(); ++thread) {
            try {
                helpers_.emplace_back(&ParallelWork::serve, this, std::ref(states_[thread]));
            } catch (const std::system_error&) {
                break;
            }
        }
    }

    ParallelWork(const ParallelWork&) = delete;
    ParallelWork& operator=(const ParallelWork&) = delete;

    // Left without finish() (an exception on the way), the work not yet
    // started is dropped.
    ~ParallelWork()
    {
        {
            const std::lock_guard<std::mutex> locked(lock_);
            runs_.clear();
        }
        close();
        for (std::thread& helper : helpers_)
            helper.join();
    }

    void add(std::size_t begin, std::size_t end)
    {
        {
            const std::lock_guard<std::mutex> locked(lock_);
            if (failure_)
                return;
            for (; begin < end; begin = std::min(begin + run_, end))
                runs_.emplace_back(begin, std::min(begin + run_, end));
        }
        ready_.notify_all();
    }

    // Does its share of what was added, waits for the other threads to end,
    // and throws again the first exception that work threw. Nothing can be
    // added after it.
    void finish()
    {
        close();
        serve(states_[0]);
        for (std::thread& helper : helpers_)
            helper.join();
        helpers_.clear();
        if (failure_)
            std::rethrow_exception(failure_);
    }

private:
    void close()
    {
        {
            const std::lock_guard<std::mutex> locked(lock_);
            closed_ = true;
        }
        ready_.notify_all();
    }

    void serve(State& state)
    {
        for (;;) {
            std::pair<std::size_t, std::size_t> range;
            {
                std::unique_lock<std::mutex> locked(lock_);
                ready_.wait(locked, [this] { return closed_ || !runs_.empty(); });
                if (runs_.empty())
                    return;
                range = runs_.front();
                runs_.pop_front();
            }
            try {
                for (std::size_t index = range.first; index < range.second; ++index)
                    work_(state, index);
            } catch (...) {
                const std::lock_guard<std::mutex> locked(lock_);
                runs_.clear();
                if (!failure_)
                    failure_ = std::current_exception();
            }
        }
    }

    const std::size_t run_;
    const Work work_;
    std::vector<State> states_;
    std::mutex lock_;
    std::condition_variable ready_;
    std::deque<std::pair<std::size_t, std::size_t>> runs_;  // under lock_
    bool closed_ = false;                                   // under lock_
    std::exception_ptr failure_;                            // under lock_
    std::vector<std::thread> helpers_;
};

}  // namespace scan_all
