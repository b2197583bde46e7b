// SPDX-License-Identifier: GPL-3.0-or-later
#include "scanlib/diagnostic.h"

#include "io/write_all.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <exception>
#include <string>
#include <unistd.h>

namespace vst3_gui {

void Diagnostics::say(int32_t kind, const char* format, ...) noexcept
{
    std::va_list arguments;
    va_start(arguments, format);
    std::va_list copy;
    va_copy(copy, arguments);
    const int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string line;
    int error = 0;
    if (length > 0) {
        try {
            line.resize(static_cast<size_t>(length));
            std::vsnprintf(line.data(), line.size() + 1, format, arguments);  // the string's own NUL ends it
        } catch (const std::exception&) {
            error = ENOMEM;  // no memory for the line: lost, as with a failed write
        }
    }
    va_end(arguments);
    if (!line.empty()) {
        if (!function_) {
            error = io::write_all(STDERR_FILENO, line);
        } else {
            if (line.back() == '\n')
                line.pop_back();
            function_(context_, kind, line.c_str());  // outside any handler: a throw from it terminates
        }
    }
    if (error_ == 0)
        error_ = error;
}

}  // namespace vst3_gui
