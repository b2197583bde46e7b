// SPDX-License-Identifier: GPL-3.0-or-later
// How each scan's process is started: as the program of a plugin_sandbox,
// in namespaces whose end takes every process that the scan started, even
// when plugin_scan_all is killed by SIGKILL, wherever the system lets them
// be made; else directly, as one line on stderr says. Whether they can be
// had is found out when the first scan starts: a run that starts none pays
// nothing for it.
#pragma once

#include "io/unique_fd.h"
#include "sandbox/start_report.h"

#include <functional>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace scan_all {

class Containment
{
public:
    using Report = std::function<void(const std::string&)>;

    // Scans are started through `sandbox_program` (a plugin_sandbox);
    // `report` is told, once, when they cannot be contained.
    Containment(std::string sandbox_program, Report report);

    // The command line that runs `argv` for one scan. The first call finds
    // out whether the namespaces can be had, and opens the pipe through
    // which the sandboxes tell their own failures (two descriptors, which
    // the descriptor budget counts with the run's own).
    std::vector<std::string> command(const std::vector<std::string>& argv);

    // The descriptor that the scan started with command() gets as its 3,
    // for the sandbox to tell its own failures; -1 when scans run directly.
    int report_fd() const noexcept;

    // Once the scan whose child was `pid` has ended: the errno value with
    // which its sandbox gave up before the scanner ran (the scanner could not
    // be run, a namespace could not be made), or 0.
    int start_failure(pid_t pid);

    // Right after the run's first scan was started as `pid`: waits until its
    // sandbox runs the scanner, or gives up (then its errno value), so that
    // a scanner that cannot be run stops the run at the first module, as
    // scans started one after the other find it. 0 on every later call.
    int confirm_first_start(pid_t pid);

private:
    int open_records() noexcept;  // 0 or an errno value
    void take_records() noexcept;  // the failures among the records come in

    std::string sandbox_program_;
    Report report_;
    std::optional<bool> available_;  // unset until the first scan
    io::UniqueFd records_, records_write_end_;
    std::vector<sandbox::StartRecord> failures_;
    bool first_start_confirmed_ = false;
};

}  // namespace scan_all
