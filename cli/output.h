// Writing to the standard streams without losing a failure.
#pragma once

#include <string_view>

namespace plugin_scanner {

enum class Stream
{
    out,
    err,
};

// Writes all of `bytes` to the stream's file descriptor, bypassing stdio
// buffers. Returns 0, or the errno of the write that failed.
int write_all(Stream stream, std::string_view bytes) noexcept;

// Says on standard error, as far as it can still be written, that writing to
// `stream` failed with `error` (0: an error not known here).
void report_write_failure(Stream stream, int error) noexcept;

// Whether something written to standard error through stdio (the library's
// diagnostics) failed to be written.
bool stdio_stderr_failed() noexcept;

}  // namespace plugin_scanner
