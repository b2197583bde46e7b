// SPDX-License-Identifier: GPL-3.0-or-later
// How each scan's process is started: as the program of a plugin_sandbox,
// in namespaces whose end takes every process that the scan started, even
// when plugin_scan_all is killed by SIGKILL, wherever the system lets them
// be made; else directly, as one line on stderr says. Inside them, the scan
// sandbox's policy too (docs/sandbox.md), unless the mode says otherwise,
// wherever the kernel offers Landlock. Whether they can be had is found out
// when the first scan starts: a run that starts none pays nothing for it.
#pragma once

#include "io/unique_fd.h"
#include "scan_all/process/sandbox_mode.h"
#include "sandbox/start_report.h"

#include <functional>
#include <optional>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace scan_all {

class Containment
{
public:
    using Report = std::function<void(const std::string&)>;

    // Scans are started through `sandbox_program` (a plugin_sandbox), in
    // the scan sandbox as `mode` says, which lets them read `reads` as well
    // (resolved paths); `report` is told, once each, when they cannot be
    // contained, when they run unsandboxed for want of Landlock, and what of
    // the policy could not be had.
    Containment(std::string sandbox_program, SandboxMode mode, std::vector<std::string> reads, Report report);

    // Whether the scans are to run in the sandbox: asked for, and the kernel
    // offers Landlock (namespaces are found out only by the first scan).
    bool expects_sandbox() const noexcept;

    // The paths that the sandbox lets the scans read beyond its policy.
    const std::vector<std::string>& reads() const noexcept { return reads_; }

    // The plugin_sandbox that starts the scans.
    const std::string& program() const noexcept { return sandbox_program_; }

    // Why the scans could not run in the sandbox (no namespaces, or no
    // Landlock); nothing when they can. Finds out as the first command() does.
    std::optional<std::string> sandbox_refusal();

    // The command line that runs `argv`, the scan of `bundle`, handing it
    // the descriptors numbered in `passed` (above 3) as they are:
    // plugin_sandbox --report-fd 3 --pass-fd N..., and in the sandbox
    // --sandbox-read PATH... --sandbox BUNDLE. The first call finds out
    // whether the namespaces and Landlock can be had, and opens the pipe
    // through which the sandboxes tell how the start went (two descriptors,
    // which the descriptor budget counts with the run's own).
    std::vector<std::string> command(const std::vector<std::string>& argv, const std::string& bundle,
                                     const std::vector<int>& passed = {});

    // The descriptor that the scan started with command() gets as its 3,
    // for the sandbox to tell its own failures; -1 when scans run directly.
    int report_fd() const noexcept;

    // How the start of a scan went, once it has ended.
    struct Start
    {
        bool sandboxed = false;  // the whole policy held for it
        std::string refusals;    // what the sandbox's filter refused it, a line each; empty for nothing
    };

    // Once the scan whose child was `pid` has ended: how its sandbox
    // started it, and what it refused. What of the policy it could not have
    // is reported, once. Throws Error when its sandbox gave up before the
    // scanner ran (the scanner could not be run, a namespace could not be
    // made).
    Start scan_ended(pid_t pid);

    // Right after the run's first scan was started as `pid`: waits until its
    // sandbox runs the scanner, or gives up (then throws Error), so that a
    // scanner that cannot be run stops the run at the first module, as scans
    // started one after the other find it. Nothing on every later call.
    void confirm_first_start(pid_t pid);

private:
    void open_records();  // throws Error
    void find_out();      // what the first scan finds out
    // Reads one record; false when none is whole in the pipe.
    bool read_record(sandbox::StartRecord* record, std::string* refusals) noexcept;
    void keep(const sandbox::StartRecord& record, std::string refusals) noexcept;
    void take_records() noexcept;  // the records that came in are kept

    std::string sandbox_program_;
    SandboxMode mode_;
    std::vector<std::string> reads_;
    Report report_;
    std::optional<bool> available_;  // unset until the first scan
    std::string namespaces_missing_;  // why they are not, when not
    bool sandboxed_ = false;         // scans are started with --sandbox
    io::UniqueFd records_, records_write_end_;
    std::vector<sandbox::StartRecord> records_kept_;  // of the scans that run
    std::vector<std::pair<pid_t, std::string>> refusals_kept_;  // of the scans that ended, by their sandbox
    unsigned gaps_reported_ = 0;
    bool first_start_confirmed_ = false;
};

}  // namespace scan_all
