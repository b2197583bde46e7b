// SPDX-License-Identifier: GPL-3.0-or-later
// The program run as the second process of a PID namespace of its own, under
// a first process of ours: the program's own raise, kill(getpid()) or abort
// then ends it as anywhere else (the first process of a namespace ignores
// such signals), and the end of the first process ends everything left in
// the namespace. We stay outside, as the program's parent, and see its end.
#pragma once

#include <string>
#include <vector>

namespace sandbox {

// A scan to hold in the scan sandbox: its bundle, what else it may read,
// and the descriptors above 2 that it keeps (ascending, each once).
struct SandboxRequest
{
    std::string bundle;
    std::vector<std::string> readable;
    std::vector<int> passed_fds;
};

struct ContainedEnd
{
    enum class Step
    {
        none,
        start,           // the namespace's processes could not be started
        mount_proc,      // the private /proc could not be mounted
        prepare_policy,  // the sandbox's policy could not be made
        exec,        // the program could not be run
        wait,        // the program could not be waited for
    };
    int wait_status = 0;  // the program's, as waitpid gives it, when failed is none
    Step failed = Step::none;
    int error = 0;  // the errno value of the step that failed
    unsigned policy_gaps = 0;  // with a policy: what of it could not be had (PolicyGap bits)
};

// After enter_namespaces: starts the namespace's first process, which reaps
// what is handed to it and dies with us (its parent-death signal is
// SIGKILL), then the program: a private /proc mounted, `argv` run, looked up
// in PATH when it has no slash, under the scan sandbox's policy for the scan
// `sandbox` unless that is null (applied last before the exec, the program
// run with the policy's environment and descriptors 0 to 2 only, and the
// request's passed descriptors, as they are). Once it
// runs, a record that says so, with what of the policy could not be had,
// goes to `report_fd` (send_start_record); without one (-1), what could not
// be had is said on stderr. With a policy and `report_fd`, the calls that
// its filter refuses are handed to us and answered while the program runs
// (refusal_supervisor.h), and told after its end (send_refusal_record), after
// the lines that say which links of the bundle it could not follow (said on
// stderr when there is no report descriptor).
// Once the program has ended, or could not be
// started, kills the first process, which takes every process left in the
// namespace along, and reaps it.
ContainedEnd run_contained(char* const* argv, const SandboxRequest* sandbox, int report_fd) noexcept;

}  // namespace sandbox
