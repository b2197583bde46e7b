// SPDX-License-Identifier: GPL-3.0-or-later
// Writing to the standard streams without losing a failure.
#pragma once

#include <string_view>

namespace plugin_scanner {

enum class Stream
{
    out,
    err,
};

// Writes all of `bytes` to standard error (descriptor 2), bypassing stdio
// buffers. Returns 0, or the errno of the write that failed.
int write_stderr(std::string_view bytes) noexcept;

// Says on standard error, as far as it can still be written, that writing to
// `stream` failed with `error`: "<program>: failed to write to stdout: <error>"
// (or stderr).
void report_write_failure(const char* program, Stream stream, int error) noexcept;

}  // namespace plugin_scanner
