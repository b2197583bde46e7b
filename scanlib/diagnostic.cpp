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

int write_diagnostic(const char* format, ...) noexcept
{
    std::va_list arguments;
    va_start(arguments, format);
    std::va_list copy;
    va_copy(copy, arguments);
    const int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    int error = 0;
    if (length > 0) {
        try {
            std::string line(static_cast<size_t>(length) + 1, '\0');
            std::vsnprintf(line.data(), line.size(), format, arguments);
            error = io::write_all(STDERR_FILENO, std::string_view(line.data(), static_cast<size_t>(length)));
        } catch (const std::exception&) {
            error = ENOMEM;  // no memory for the line: lost, as with a failed write
        }
    }
    va_end(arguments);
    return error;
}

}  // namespace vst3_gui
