// SPDX-License-Identifier: GPL-3.0-or-later
#include "check/realtime/realtime_count.h"

#include <cstddef>
#include <new>
#include <pthread.h>

// glibc's own allocator under its internal names, and its mutex lock under
// the compatibility name it still exports: reaching them needs no dlsym,
// which could allocate or lock while it resolves.
extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* pointer, std::size_t size);
void __libc_free(void* pointer);
int check_real_mutex_lock(pthread_mutex_t* mutex);
}
__asm__(".symver check_real_mutex_lock, __pthread_mutex_lock@GLIBC_2.2.5");

namespace check {
namespace {

struct Counter
{
    bool on = false;
    RealtimeCounts counts;
};

// In the executable itself: its thread-local block is set up with the
// thread, so reading it never allocates (initial-exec).
thread_local Counter counter __attribute__((tls_model("initial-exec")));

inline void count_allocation() noexcept
{
    if (counter.on)
        ++counter.counts.allocations;
}

inline void count_free(void* pointer) noexcept
{
    if (counter.on && pointer)
        ++counter.counts.frees;
}

}  // namespace

void start_counting() noexcept
{
    counter.on = true;
}

void stop_counting() noexcept
{
    counter.on = false;
}

RealtimeCounts take_counts() noexcept
{
    const RealtimeCounts counts = counter.counts;
    counter.counts = {};
    return counts;
}

}  // namespace check

#define CHECK_EXPORTED __attribute__((visibility("default")))

#if PLUGIN_CHECK_COUNTS_IN_PROCESS
extern "C" {

CHECK_EXPORTED int pthread_mutex_lock(pthread_mutex_t* mutex)
{
    if (check::counter.on)
        ++check::counter.counts.mutex_locks;
    return check_real_mutex_lock(mutex);
}

CHECK_EXPORTED void* malloc(std::size_t size)
{
    check::count_allocation();
    return __libc_malloc(size);
}

CHECK_EXPORTED void* calloc(std::size_t count, std::size_t size)
{
    check::count_allocation();
    return __libc_calloc(count, size);
}

CHECK_EXPORTED void* realloc(void* pointer, std::size_t size)
{
    check::count_allocation();
    return __libc_realloc(pointer, size);
}

CHECK_EXPORTED void free(void* pointer)
{
    check::count_free(pointer);
    __libc_free(pointer);
}

}  // extern "C"

namespace {

// operator new as libstdc++ has it (the new handler, bad_alloc), counted
// once: it goes to glibc's allocator directly, not through malloc above.
void* counted_new(std::size_t size)
{
    check::count_allocation();
    if (size == 0)
        size = 1;
    for (;;) {
        if (void* pointer = __libc_malloc(size))
            return pointer;
        std::new_handler handler = std::get_new_handler();
        if (!handler)
            throw std::bad_alloc();
        handler();
    }
}

void* counted_new_nothrow(std::size_t size) noexcept
{
    try {
        return counted_new(size);
    } catch (...) {
        return nullptr;
    }
}

}  // namespace

CHECK_EXPORTED void* operator new(std::size_t size)
{
    return counted_new(size);
}
CHECK_EXPORTED void* operator new[](std::size_t size)
{
    return counted_new(size);
}
CHECK_EXPORTED void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    return counted_new_nothrow(size);
}
CHECK_EXPORTED void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    return counted_new_nothrow(size);
}
CHECK_EXPORTED void operator delete(void* pointer) noexcept
{
    free(pointer);
}
CHECK_EXPORTED void operator delete[](void* pointer) noexcept
{
    free(pointer);
}
CHECK_EXPORTED void operator delete(void* pointer, std::size_t) noexcept
{
    free(pointer);
}
CHECK_EXPORTED void operator delete[](void* pointer, std::size_t) noexcept
{
    free(pointer);
}
CHECK_EXPORTED void operator delete(void* pointer, const std::nothrow_t&) noexcept
{
    free(pointer);
}
CHECK_EXPORTED void operator delete[](void* pointer, const std::nothrow_t&) noexcept
{
    free(pointer);
}
#endif  // PLUGIN_CHECK_COUNTS_IN_PROCESS
