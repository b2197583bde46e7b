// SPDX-License-Identifier: GPL-3.0-or-later
// Descriptors 0 to 2 as the process found them.
#pragma once

namespace io {

// What a write to a standard error that was closed at start gives.
enum class ClosedStderr
{
    fails,     // EBADF, as it would have while closed (/dev/null read-only)
    discards,  // success: the text goes to /dev/null, opened write-only
};

// Fills each of descriptors 0, 1 and 2 that is closed with /dev/null, so
// that no descriptor opened later (a pipe, a module's file) takes the number
// of a standard stream and is written to as if it were one. Standard input
// and output are opened read-only, so that a write to a standard output that
// was closed still fails with EBADF; standard error as `closed_stderr` says.
// A number that cannot be filled (no /dev/null) stays closed, and so do the
// ones after it.
void fill_closed_standard_descriptors(ClosedStderr closed_stderr) noexcept;

}  // namespace io
