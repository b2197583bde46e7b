/*
 * Writes text to stdout or stderr through io::write_all, which gives back an error number, and can
 * put a failed write into words on stderr.
 */
#include "output.h"

#include "write_all.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

namespace plugin_scanner {
namespace {

int file_descriptor(Stream stream) noexcept
{
    return stream == Stream::out ? STDOUT_FILENO : STDERR_FILENO;
}

const char* name_of(Stream stream) noexcept
{
    return stream == Stream::out ? "stdout" : "stderr";
}

}  // namespace

int write_all(Stream stream, std::string_view bytes) noexcept
{
    return io::write_all(file_descriptor(stream), bytes);
}

void report_write_failure(Stream stream, int error) noexcept
{
    // Building the message can throw when memory runs out, and an exception leaving a noexcept
    // function would end the process.
    try {
        std::string message = std::string("plugin_scanner: failed to write to ") + name_of(stream);
        if (error != 0)
            message += std::string(": ") + std::strerror(error);
        message += '\n';
        write_all(Stream::err, message);
    } catch (...) {
        // Nothing more can be said.
    }
}

bool stdio_stderr_failed() noexcept
{
    return std::ferror(stderr) != 0;
}

}  // namespace plugin_scanner
