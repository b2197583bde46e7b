// SPDX-License-Identifier: GPL-3.0-or-later
#include "module_process/output.h"

#include "io/write_all.h"

#include <cstring>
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

void report_write_failure(Stream stream, int error) noexcept
{
    try {
        write_stderr(std::string("plugin_scanner: failed to write to ") + name_of(stream) + ": " +
                     std::strerror(error) + "\n");
    } catch (...) {
        // Nothing more can be said.
    }
}

}  // namespace plugin_scanner
