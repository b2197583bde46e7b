// SPDX-License-Identifier: GPL-3.0-or-later
// The run's one child, plugin_scan_all: started in a session of its own with
// the pipes it writes to, watched through a pidfd, and never left behind.
#pragma once

#include "io/unique_fd.h"

#include <string>
#include <sys/types.h>
#include <vector>

namespace client {

// How the child ended: its exit status, or the signal that ended it.
struct ChildEnd
{
    int exit_status = -1;  // -1 when a signal ended it
    int signal = 0;
};

class Child
{
public:
    // Runs `argv[0]` with `argv` and the caller's environment, standard
    // input on /dev/null, standard output and error on `stdout_fd` and
    // `stderr_fd`, `progress_fd` as its descriptor 3 and no other of ours,
    // every signal at its default and none blocked, in a new session, with
    // SIGTERM as its parent-death signal. Its end raises no SIGCHLD and is
    // not reaped by a host's waitpid(-1): it is a clone child, which only a
    // wait that names it (or __WALL) reaps. Throws client::Error ("cannot
    // run 'PATH': ...") when it cannot be started.
    Child(const std::vector<std::string>& argv, int stdout_fd, int stderr_fd, int progress_fd);

    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    // Kills the child and its process group, and reaps it within a bound,
    // unless it was reaped already.
    ~Child();

    // Readable once the child has ended; -1 on a kernel without pidfds,
    // where the caller looks with try_reap from time to time.
    int pidfd() const noexcept { return pidfd_.get(); }

    bool reaped() const noexcept { return pid_ < 0; }

    // SIGTERM, on which plugin_scan_all kills its scans and ends.
    void terminate() noexcept;

    // SIGKILL to the child and its process group.
    void kill() noexcept;

    // When the child has ended: kills what is left of its process group,
    // reaps it and says how it ended; false while it runs.
    bool try_reap(ChildEnd& end) noexcept;

private:
    pid_t pid_ = -1;  // -1 once reaped
    io::UniqueFd pidfd_;
};

}  // namespace client
