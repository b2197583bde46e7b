// The library's lines on standard error.
#pragma once

namespace vst3_gui {

// Formats one diagnostic line and hands it to stderr in a single write, so
// that lines of concurrent scanners sharing one pipe do not interleave.
void write_diagnostic(const char* format, ...) noexcept __attribute__((format(printf, 1, 2)));

}  // namespace vst3_gui
