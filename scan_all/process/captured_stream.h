// SPDX-License-Identifier: GPL-3.0-or-later
// What a child writes to one of its pipes, kept up to a limit.
#pragma once

#include "io/unique_fd.h"

#include <cstddef>
#include <string>

namespace scan_all {

// The most of a child's stdout and stderr that is kept; the rest is read and
// dropped so that the child never blocks on a full pipe.
inline constexpr std::size_t kMaxReportBytes = 64u << 20;
inline constexpr std::size_t kMaxDiagnosticBytes = 1u << 20;

struct CapturedStream
{
    io::UniqueFd fd;  // our read end, non-blocking; closed at end of file
    std::string bytes;
    std::size_t limit = 0;
    bool overflowed = false;  // more was written than `limit`
    std::size_t dropped = 0;  // bytes read past `limit`

    // Reads what is there now, without blocking, and at most 1 MiB at a time:
    // a child that writes as fast as it is read must not hold up the loop.
    // (More than that is never left in a pipe when its writer ends.)
    void drain() noexcept;
};

// A pipe whose read end is ours (non-blocking) and whose write end goes to a
// child; both close on exec.
struct ChildPipe
{
    io::UniqueFd read_end, write_end;
};

// Throws ShortOfResources or Error (child_process.h) when it cannot be made.
ChildPipe make_child_pipe();

}  // namespace scan_all
