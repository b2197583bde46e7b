// SPDX-License-Identifier: GPL-3.0-or-later
// What a class does inside `process` that a real-time thread must not:
// allocations and mutex locks, counted by plugin_check's own definitions of
// the allocator's functions and of pthread_mutex_lock (realtime_count.cpp),
// which the executable exports (exported_symbols.map) so that module code
// binds to them.
#pragma once

#include <cstdint>

namespace check {

// Whether this build counts allocations and locks (not under
// AddressSanitizer, whose interceptors of the same functions it would stand
// in front of).
inline constexpr bool kCountsInProcess = PLUGIN_CHECK_COUNTS_IN_PROCESS != 0;

struct RealtimeCounts
{
    std::uint64_t allocations = 0;  // malloc, calloc, realloc, operator new
    std::uint64_t frees = 0;        // free, operator delete
    std::uint64_t mutex_locks = 0;  // pthread_mutex_lock
};

// Counting on the calling thread only, between these two calls (around a
// `process` call): a thread-local flag and counters, no lock, no
// allocation, safe in a signal handler.
void start_counting() noexcept;
void stop_counting() noexcept;

// What the calling thread counted since the last take, set back to zero.
RealtimeCounts take_counts() noexcept;

}  // namespace check
