// SPDX-License-Identifier: GPL-3.0-or-later
#include "scan_all/process/containment.h"

#include "sandbox/namespaces.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <utility>

namespace scan_all {

Containment::Containment(std::string sandbox_program, Report report)
    : sandbox_program_(std::move(sandbox_program)), report_(std::move(report))
{
}

int Containment::open_records() noexcept
{
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        return errno;
    records_.reset(ends[0]);
    records_write_end_.reset(ends[1]);
    const int flags = ::fcntl(ends[0], F_GETFL);
    if (flags < 0 || ::fcntl(ends[0], F_SETFL, flags | O_NONBLOCK) != 0)
        return errno;
    return 0;
}

std::vector<std::string> Containment::command(const std::vector<std::string>& argv)
{
    if (!available_) {
        // Without the pipe no failure of a sandbox could be told from its
        // scanner's end: the scans run directly then.
        int error = open_records();
        if (!error)
            error = sandbox::namespaces_available();
        available_ = error == 0;
        if (error)
            report_(std::string("no namespaces for the scans (") + std::strerror(error)
                    + "): they run uncontained, and what a module starts may outlive a run killed by SIGKILL");
    }
    if (!*available_)
        return argv;
    std::vector<std::string> command = {sandbox_program_, "--report-fd", "3", "--"};
    command.insert(command.end(), argv.begin(), argv.end());
    return command;
}

int Containment::report_fd() const noexcept
{
    return available_.value_or(false) ? records_write_end_.get() : -1;
}

int Containment::start_failure(pid_t pid)
{
    if (!available_.value_or(false))
        return 0;
    // The sandbox has ended: its record, if any, is in the pipe.
    sandbox::FailureRecord record{};
    ssize_t got;
    while ((got = ::read(records_.get(), &record, sizeof record)) == static_cast<ssize_t>(sizeof record)
           || (got < 0 && errno == EINTR)) {
        if (got > 0)
            received_.push_back(record);
    }
    const auto found = std::find_if(received_.begin(), received_.end(),
                                    [pid](const sandbox::FailureRecord& r) { return r.sandbox_pid == pid; });
    if (found == received_.end())
        return 0;
    const int error = found->error;
    received_.erase(found);
    return error;
}

}  // namespace scan_all
