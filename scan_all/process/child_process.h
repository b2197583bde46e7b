// SPDX-License-Identifier: GPL-3.0-or-later
// One child process in a session (and process group) of its own, watched
// through a pidfd. It dies with us: its parent-death signal is SIGKILL.
// Whatever happens, it is killed before this object goes, and reaped within
// a bounded wait.
#pragma once

#include "scan_all/process/child_end.h"
#include "io/unique_fd.h"
#include "scan_all/error.h"

#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace scan_all {

// A child that could not be started for want of descriptors, processes or
// memory: it may start once another has ended.
class ShortOfResources : public Error
{
public:
    using Error::Error;
};

// Throws the failure of a start that a call ended with `error` (an errno
// value): ShortOfResources where that may pass, else Error.
[[noreturn]] void throw_start_failure(int error);

class ChildProcess
{
public:
    // Runs `argv[0]` with `argv` in a new session, stdin on /dev/null and
    // stdout and stderr on the given descriptors, the descriptors of
    // `passed` as its 3, 4, ... in that order (-1: that one closed), with
    // default signal handling, an empty signal mask and no other
    // descriptor, and SIGKILL as its parent-death signal; in
    // `working_folder` where one is given. Throws ShortOfResources or Error
    // when it cannot be started.
    static ChildProcess spawn(const std::vector<std::string>& argv, int stdout_fd, int stderr_fd,
                              const std::vector<int>& passed, const char* working_folder = nullptr);

    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&&) = delete;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess();

    // The child's id; -1 once it has been reaped.
    pid_t pid() const noexcept { return pid_; }

    // Readable (POLLIN) once the child has ended; -1 where the system has no
    // pidfds, and then the caller must look with try_reap on each SIGCHLD.
    int pidfd() const noexcept { return pidfd_.get(); }

    // SIGKILL to the child itself and to its process group, which is also its
    // session's: a child that could leave its group is still hit.
    void kill() noexcept;

    // When the child has ended: kills what is left of its group, reaps it and
    // tells how it ended. Nothing while it still runs.
    std::optional<ChildEnd> try_reap() noexcept;

private:
    ChildProcess(pid_t pid, io::UniqueFd pidfd) noexcept : pid_(pid), pidfd_(std::move(pidfd)) {}

    pid_t pid_ = -1;  // -1 once reaped or moved from
    io::UniqueFd pidfd_;
};

}  // namespace scan_all
