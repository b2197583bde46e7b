// SPDX-License-Identifier: GPL-3.0-or-later
// A pipe that a program run by run_process gets as a descriptor of its own
// (a verdict channel, say), and what the program wrote to it.
#pragma once

#include "io/unique_fd.h"
#include "tests/support/temp_dir.h"

#include <string>
#include <vector>

namespace test_support {

// A named pipe in a folder of its own, whose reading end this process holds
// open, so that a writer never waits to open it and what it writes stays
// there (up to the pipe's capacity, 1 MiB where the system allows it, else
// 64 KiB) until it is taken: plugin_check's records of a module of many
// classes pass 64 KiB.
class RecordPipe
{
public:
    RecordPipe();

    // `argv` run through /bin/sh with descriptor `fd` (3 to 9) opened for
    // writing on the pipe, the shell's own descriptors otherwise.
    std::vector<std::string> with_descriptor(int fd, const std::vector<std::string>& argv) const;

    // Everything written to the pipe since the last call, without waiting.
    std::string take();

private:
    TempDir folder_;
    std::string path_;
    io::UniqueFd read_end_;
};

}  // namespace test_support
