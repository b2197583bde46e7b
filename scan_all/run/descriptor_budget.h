// SPDX-License-Identifier: GPL-3.0-or-later
// How many scans can run at once within the limit of open files.
#pragma once

namespace scan_all {

// Each running scan holds three descriptors (its pidfd and the read ends of
// its two pipes); starting one takes three more for a moment (the write ends,
// /dev/null), and the loop keeps two signal descriptors and the pipe on which
// the sandboxes report a start that failed, and opens one /proc file at a
// time.
inline constexpr long kDescriptorsPerScan = 3;
inline constexpr long kDescriptorsOfTheLoop = 8;

// Scans that fit at once when `limit` descriptors may be open and `open`
// are; 0 when not even one does.
int scans_within(long limit, long open) noexcept;

// The soft limit of open files (RLIMIT_NOFILE); a very large number when
// there is none.
long open_file_limit() noexcept;

// Descriptors this process has open now; or, where the limit is high enough
// and few are open, those among the lowest 1024, which decide no less.
long open_descriptor_count() noexcept;

}  // namespace scan_all
