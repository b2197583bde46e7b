// SPDX-License-Identifier: GPL-3.0-or-later
#include "module_process/output.h"

#include "io/write_all.h"

#include <cstring>
#include <exception>
#include <string>
#include <unistd.h>

namespace plugin_scanner {
namespace {

const char* name_of(Stream stream) noexcept
{
    return stream == Stream::out ? "stdout" : "stderr";
}

}  // namespace

int write_stderr(std::string_view bytes) noexcept
{
    return io::write_all(STDERR_FILENO, bytes);
}

void report_write_failure(const char* program, Stream stream, int error) noexcept
{
    try {
        write_stderr(std::string(program) + ": failed to write to " + name_of(stream) + ": " + std::strerror(error) +
                     "\n");
    } catch (const std::exception&) {
        // No memory for the line: nothing more can be said.
    }
}

}  // namespace plugin_scanner
