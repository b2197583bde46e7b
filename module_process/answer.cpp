// SPDX-License-Identifier: GPL-3.0-or-later
#include "module_process/answer.h"

#include "exit_status/exit_status.h"
#include "io/write_all.h"
#include "module_process/output.h"
#include "module_process/process_start.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace plugin_scanner {
namespace {

// Descriptors are handed out lowest first, so a module reaches the top of the
// range only by opening about a thousand files; the limit may be lower.
int high_descriptor_floor() noexcept
{
    // A soft limit of 4096 gives 1023, one of 256 gives 255, and one of 2 gives 3, which keeps
    // clear of the standard streams.
    constexpr rlim_t kHighest = 1023;
    rlimit limit{};
    // Zero is caught here because the limit is unsigned and subtracting 1 would wrap round to a
    // huge number.
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == 0)
        return STDERR_FILENO + 1;
    const rlim_t top = std::min(limit.rlim_cur - 1, kHighest);
    return static_cast<int>(std::max<rlim_t>(top, STDERR_FILENO + 1));
}

int duplicate_high(int fd) noexcept
{
    // F_DUPFD_CLOEXEC takes the lowest free number from the floor up. If there is none, the second
    // try accepts any number from 3 on.
    const int high = ::fcntl(fd, F_DUPFD_CLOEXEC, high_descriptor_floor());
    return high >= 0 ? high : ::fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
}

}  // namespace

StdoutShield::StdoutShield() noexcept
{
    // The copy must come before the dup2 below, which closes the original descriptor 1.
    saved_stdout_.reset(duplicate_high(STDOUT_FILENO));
    struct stat status {};
    if (saved_stdout_.valid() && ::fstat(saved_stdout_.get(), &status) == 0) {
        device_ = status.st_dev;
        inode_ = status.st_ino;
    }
    ::dup2(STDERR_FILENO, STDOUT_FILENO);
}

void StdoutShield::flush_module_output() noexcept
{
    // Descriptor 1 is standard error by now, so the buffered text goes there. Clearing the
    // stream's error flag keeps a failed flush from showing up later.
    std::fflush(stdout);
    std::clearerr(stdout);
}

int StdoutShield::write(std::string_view bytes) const noexcept
{
    struct stat status {};
    // Module code may have closed the saved descriptor and had its number reused for another file;
    // a different device or inode reveals that before anything is written to it.
    if (!saved_stdout_.valid() || ::fstat(saved_stdout_.get(), &status) != 0 || status.st_dev != device_ ||
        status.st_ino != inode_)
        return EBADF;
    return io::write_all(saved_stdout_.get(), bytes);
}

bool back_from_module_code(const ModuleExitGuard& exit_guard, StdoutShield& shield) noexcept
{
    if (!exit_guard.in_scanner_process())
        return false;
    // Comes before the flush, which is itself a write.
    ignore_write_signals();  // the module may have changed them
    shield.flush_module_output();
    return true;
}

int write_answer(const char* program, const StdoutShield& shield, std::string_view line,
                 int diagnostic_error) noexcept
{
    // The line goes first, so it may be out in full although an earlier stderr failure still makes
    // the status kExitOutputFailed. If both failed, only stdout is reported.
    if (const int error = shield.write(line)) {
        report_write_failure(program, Stream::out, error);
        return kExitOutputFailed;
    }
    if (diagnostic_error != 0) {
        report_write_failure(program, Stream::err, diagnostic_error);
        return kExitOutputFailed;
    }
    return kExitSuccess;
}

}  // namespace plugin_scanner
