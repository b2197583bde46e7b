// SPDX-License-Identifier: GPL-3.0-or-later
// The library's lines on standard error.
#pragma once

namespace vst3_gui {

// Formats one diagnostic line and writes it to descriptor 2 in a single
// write where it can, so that lines of concurrent scanners sharing one pipe
// do not interleave. Bypasses stdio, whose stderr module code may have
// buffered or left in error. Returns 0, or the errno of the failed write.
int write_diagnostic(const char* format, ...) noexcept __attribute__((format(printf, 1, 2)));

}  // namespace vst3_gui
