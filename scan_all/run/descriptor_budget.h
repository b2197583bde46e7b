// SPDX-License-Identifier: GPL-3.0-or-later
// How many scans can run at once: the processors, and the limit of open
// files.
#pragma once

#include <cstddef>

namespace scan_all {

// The processors this process may run on (its affinity mask, else those
// online); at least 1.
std::size_t processor_count() noexcept;

// Each running scan holds four descriptors (its pidfd and the read ends of
// its three pipes: stdout, stderr and the verdict channel); starting one
// takes four more for a moment (the write ends, /dev/null), and the loop
// keeps two signal descriptors and the pipe on which the sandboxes report a
// start that failed, and opens one /proc file at a time.
inline constexpr long kDescriptorsPerScan = 4;
inline constexpr long kDescriptorsOfTheLoop = 9;

// The most scans at once that a run may be asked for (--jobs).
inline constexpr int kMaxJobs = 256;

// Scans that fit at once when `limit` descriptors may be open and `open`
// are; 0 when not even one does.
int scans_within(long limit, long open) noexcept;

// The soft limit of open files (RLIMIT_NOFILE); a very large number when
// there is none.
long open_file_limit() noexcept;

// Descriptors this process has open now below the limit of open files (the
// others leave its room alone); or, where the limit is high and few are
// open, those among the lowest 2048, which decide no less.
long open_descriptor_count() noexcept;

}  // namespace scan_all
