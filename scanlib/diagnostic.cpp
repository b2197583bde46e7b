#include "diagnostic.h"

#include <cstdarg>
#include <cstdio>
#include <string>

namespace vst3_gui {

void write_diagnostic(const char* format, ...) noexcept
{
    std::va_list arguments;
    va_start(arguments, format);
    std::va_list copy;
    va_copy(copy, arguments);
    const int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (length > 0) {
        try {
            std::string line(static_cast<size_t>(length) + 1, '\0');
            std::vsnprintf(line.data(), line.size(), format, arguments);
            std::fwrite(line.data(), 1, static_cast<size_t>(length), stderr);
        } catch (...) {
            // Out of memory: the line is lost, as a failed write would be.
        }
    }
    va_end(arguments);
}

}  // namespace vst3_gui
