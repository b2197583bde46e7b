// SPDX-License-Identifier: GPL-3.0-or-later
// Telling a thread's end from an exception in a catch (...).
#pragma once

#include <exception>

namespace io {

// With glibc a thread ends (pthread_exit, a cancellation) by a forced unwind
// through its frames, which a catch (...) meets and must throw on: one that
// keeps it aborts the process ("exception not rethrown"). It holds no C++
// object (a handler of abi::__forced_unwind& binds a reference to null), and
// so is told apart by this, first thing in every catch (...):
//   catch (...) { if (io::is_thread_exit()) throw; ... }
// (in a noexcept function, which the unwind cannot pass, std::terminate
// instead of the throw). Only within a handler.
inline bool is_thread_exit() noexcept
{
    return !std::current_exception();
}

}  // namespace io
