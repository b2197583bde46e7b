// SPDX-License-Identifier: GPL-3.0-or-later
#include "module_process/verdict_channel.h"

#include "exit_status/exit_status.h"
#include "module_process/process_start.h"

#include <vst3_gui/vst3_gui.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace plugin_scanner {

// Binds the channel to an already open descriptor and puts failure reasons into the words its
// records carry. open must succeed before send writes anything: it stores the process id, device
// and inode, and send compares all three again on each call, because a descriptor number can be
// reused for another file. A refused number goes to refuse_verdict_fd, which yields the exit
// status.
bool VerdictChannel::open(const char* number) noexcept
{
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(number, &end, 10);
    // Refuses text without digits, trailing characters, a value too large for long, and one the
    // cast to int would change: "7" passes, "7x" and "2" do not.
    if (end == number || *end != '\0' || errno != 0 || value <= STDERR_FILENO || value > INT_MAX)
        return false;
    const int fd = static_cast<int>(value);
    struct stat status {};
    if (::fcntl(fd, F_SETFD, FD_CLOEXEC) != 0 || ::fstat(fd, &status) != 0)
        return false;
    fd_.reset(fd);
    owner_ = ::getpid();
    device_ = status.st_dev;
    inode_ = status.st_ino;
    return true;
}

void VerdictChannel::send(std::string_view record) const noexcept
{
    struct stat status {};
    if (!fd_.valid() || ::getpid() != owner_ || ::fstat(fd_.get(), &status) != 0 || status.st_dev != device_
        || status.st_ino != inode_)
        return;
    // Once: a record written in parts could be read as two.
    while (::write(fd_.get(), record.data(), record.size()) < 0 && errno == EINTR) {
    }
}

int refuse_verdict_fd(const char* program, const char* number) noexcept
{
    try {
        std::string line = std::string(program) + ": --verdict-fd wants an open descriptor above 2, not '";
        // Quotes at most 64 bytes, however long the argument is.
        line.append(number, ::strnlen(number, 64));
        line += "'\n";
        return print_error(program, line, kExitUsage);
    } catch (...) {
        return kExitUsage;
    }
}

std::string_view reason_word(int32_t reason) noexcept
{
    for (const ReasonWord& known : kReasonWords)
        if (known.reason == reason)
            return known.word;
    return "not-loaded";
}

std::string failed_verdict(std::string_view word)
{
    return "verdict failed " + std::string(word) + "\n";
}

}  // namespace plugin_scanner
