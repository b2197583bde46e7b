// SPDX-License-Identifier: GPL-3.0-or-later
// ParallelWork: every index once, whether handed over before the threads
// start on it or while they run; the first exception comes back; work not
// started when it is given up is dropped. The threads it is given stay
// within the processors that the process may run on.
#include "scan_all/run/parallel_work.h"

#include <gtest/gtest.h>

#include <atomic>
#include <sched.h>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

using scan_all::ParallelWork;

struct Seen
{
    std::size_t calls = 0;  // this thread's
};

TEST(ParallelWork, DoesEveryIndexOnceOnEveryThreadCount)
{
    for (const std::size_t threads : {1u, 2u, 5u, 16u}) {
        constexpr std::size_t kCount = 5000;
        std::vector<std::atomic<int>> done(kCount);
        ParallelWork<Seen> work(threads, 64, [&](Seen& seen, std::size_t index) {
            ++seen.calls;
            done[index].fetch_add(1);
        });
        // In pieces that do not fall on the runs' edges, the threads already
        // at work on the first ones.
        for (std::size_t begin = 0; begin < kCount; begin += 700)
            work.add(begin, std::min<std::size_t>(begin + 700, kCount));
        work.add(kCount, kCount);
        work.finish();
        for (std::size_t index = 0; index < kCount; ++index)
            ASSERT_EQ(done[index].load(), 1) << "index " << index << ", " << threads << " threads";
    }
}

TEST(ParallelWork, FinishThrowsTheWorksException)
{
    std::atomic<int> calls{0};
    ParallelWork<Seen> work(4, 8, [&](Seen&, std::size_t index) {
        calls.fetch_add(1);
        if (index == 100)
            throw std::runtime_error("index 100");
    });
    work.add(0, 1000);
    EXPECT_THROW(work.finish(), std::runtime_error);
    // The failing run stops at its exception (101 to 103 are never done).
    EXPECT_LT(calls.load(), 1000);
}

TEST(ParallelWork, GivenUpWithoutFinishItDropsWhatHasNotStarted)
{
    std::atomic<int> calls{0};
    {
        // One thread: its own helpers are none, so nothing runs before finish().
        ParallelWork<Seen> work(1, 8, [&](Seen&, std::size_t) { calls.fetch_add(1); });
        work.add(0, 1000);
    }
    EXPECT_EQ(calls.load(), 0);
}

// The count follows the affinity mask (taskset, a container's CPU set),
// not the processors online, for the jobs and the threads alike. Set on a
// thread of its own, the mask leaves the test's other threads alone.
TEST(ParallelWork, ThreadsStayWithinTheAffinityMask)
{
    cpu_set_t all;
    ASSERT_EQ(::sched_getaffinity(0, sizeof all, &all), 0);
    EXPECT_EQ(scan_all::processor_count(), static_cast<std::size_t>(CPU_COUNT(&all)));
    std::size_t processors = 0, threads = 0;
    std::thread pinned([&] {
        cpu_set_t one;
        CPU_ZERO(&one);
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
            if (CPU_ISSET(cpu, &all)) {
                CPU_SET(cpu, &one);
                break;
            }
        }
        if (::sched_setaffinity(0, sizeof one, &one) != 0)
            return;
        processors = scan_all::processor_count();
        threads = scan_all::threads_for(1000, 1);
    });
    pinned.join();
    EXPECT_EQ(processors, 1u);
    EXPECT_EQ(threads, 1u);
}

}  // namespace
