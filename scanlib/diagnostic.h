// SPDX-License-Identifier: GPL-3.0-or-later
// Where the library's lines of one scan go: standard error, or the caller.
#pragma once

#include <vst3_gui/vst3_gui.h>

namespace vst3_gui {

// The lines of one scan, written to standard error or handed to the
// caller's function, and the first of them that was lost.
class Diagnostics
{
public:
    // Lines go to `function` with `context`; to standard error when it is null.
    Diagnostics(Vst3ScanDiagnosticFunction function, void* context) noexcept
        : function_(function), context_(context)
    {
    }

    // Formats one line of `kind`, ending in "\n". On standard error it is
    // written to descriptor 2 in a single write where it can, so that lines
    // of concurrent scanners sharing one pipe do not interleave, and bypasses
    // stdio, whose stderr module code may have buffered or left in error. The
    // function gets it without its final newline.
    void say(int32_t kind, const char* format, ...) noexcept __attribute__((format(printf, 3, 4)));

    // 0, or the errno of the first line that was lost: its failed write, or
    // ENOMEM when there was no memory to format it.
    int error() const noexcept { return error_; }

private:
    Vst3ScanDiagnosticFunction function_;
    void* context_;
    int error_ = 0;
};

}  // namespace vst3_gui
