// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/record_pipe.h"

#include <cerrno>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace test_support {

// Passes what a child process writes on a chosen descriptor to this process through a named pipe.
// The constructor opens the read end without blocking, so the shell that with_descriptor wraps
// around a command finds a reader when it opens the path for writing, and take collects the bytes.
RecordPipe::RecordPipe() : folder_("plugin_scanner_records."), path_((folder_.path() / "records").string())
{
    if (::mkfifo(path_.c_str(), 0600) != 0)
        throw std::runtime_error("mkfifo failed for " + path_);
    read_end_.reset(::open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!read_end_.valid())
        throw std::runtime_error("cannot open " + path_);
    // fs.pipe-max-size is 1 MiB by default; a smaller one leaves 64 KiB.
    ::fcntl(read_end_.get(), F_SETPIPE_SZ, 1 << 20);
}

std::vector<std::string> RecordPipe::with_descriptor(int fd, const std::vector<std::string>& argv) const
{
    if (fd < 3 || fd > 9)
        throw std::logic_error("the shell opens descriptors 3 to 9 only");
    // With fd 3 the script is exec "$@" 3>"$0": the path arrives as $0 and argv as $@, so spaces
    // or quotes in them are not parsed.
    std::vector<std::string> wrapped = {"/bin/sh", "-c", "exec \"$@\" " + std::to_string(fd) + ">\"$0\"", path_};
    wrapped.insert(wrapped.end(), argv.begin(), argv.end());
    return wrapped;
}

std::string RecordPipe::take()
{
    std::string taken;
    char buffer[4096];
    // Drains without waiting for writers, so the text can end partway through a write.
    for (;;) {
        const ssize_t got = ::read(read_end_.get(), buffer, sizeof buffer);
        if (got > 0)
            taken.append(buffer, static_cast<size_t>(got));
        else if (got < 0 && errno == EINTR)
            continue;
        else
            return taken;  // no writer left (0), or nothing more now (EAGAIN)
    }
}

}  // namespace test_support
