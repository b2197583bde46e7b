#include "stdout_shield.h"

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace plugin_scanner {

StdoutShield::StdoutShield() noexcept
{
    std::fflush(stdout);
    saved_stdout_ = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    if (saved_stdout_ >= 0 && ::dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
        ::close(saved_stdout_);
        saved_stdout_ = -1;
    }
}

StdoutShield::~StdoutShield()
{
    if (saved_stdout_ < 0)
        return;
    // A module's unwritten output is its own: a failure to write it is not ours.
    std::fflush(stdout);
    std::clearerr(stdout);
    ::dup2(saved_stdout_, STDOUT_FILENO);
    ::close(saved_stdout_);
}

}  // namespace plugin_scanner
