// SPDX-License-Identifier: GPL-3.0-or-later
// The scan sandbox's policy, applied by a process to itself just before it
// runs the scanned program with execve: whatever the program and everything
// it starts do, they may read and execute only the bundle, the program and
// the system's locations, write only a private folder, reach no network and
// no socket outside, and neither signal nor read a process outside the scan.
// docs/sandbox.md states the whole policy. This interface is what the
// sandbox's programs build on: it changes only together with them.
#pragma once

#include <string>
#include <vector>

namespace sandbox {

struct PolicyRequest
{
    std::string bundle;   // the bundle being scanned
    std::string program;  // the binary the caller executes next
    // The caller's mount namespace was made for this program alone and gives
    // no mount back to the one it came from (private or slave): the private
    // folder is mounted there. Otherwise the policy first makes the caller
    // a mount namespace of its own.
    bool own_mount_namespace = false;
};

struct PolicyOutcome
{
    bool complete = false;  // every part of the policy holds
    std::string missing;    // the parts that do not, "; "-separated; empty when complete
    std::vector<std::string> environment;  // NAME=value, the program's whole environment for execve
};

// Applies the whole policy to the calling process, for it and everything it
// starts: a private writable folder (a fresh tmpfs, in a mount namespace of
// the caller's own) that becomes HOME, TMPDIR and the XDG folders; the
// allow-listed part of `environ` with those folders, returned in
// `environment`; process bounds and no_new_privs; Landlock; the system-call
// filter, last. The caller must be single-threaded, have the rights to
// mount in a mount namespace of its own (root, or a user namespace of its
// own), and mount a private /proc first if it has a PID namespace. Whatever
// could not be had is named in `missing`; the rest holds nonetheless.
PolicyOutcome apply_policy(const PolicyRequest& request, char** environ);

// The bound on a scan's memory, or why there is none: not a part of the
// policy's `complete`, since it depends on what the machine delegates. The
// same for every scan of a run: ask once.
std::string memory_bound();

}  // namespace sandbox
