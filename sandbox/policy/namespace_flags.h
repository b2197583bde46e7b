// SPDX-License-Identifier: GPL-3.0-or-later
// The clone() and unshare() flags that make a namespace, by name: the
// filter refuses them, and the refusals name them.
#pragma once

#include <cstdint>
#include <sched.h>

namespace sandbox {

struct NamespaceFlag
{
    std::uint32_t flag;
    const char* name;
};

inline constexpr NamespaceFlag kNamespaceFlags[] = {
    {CLONE_NEWNS, "CLONE_NEWNS"},     {CLONE_NEWUTS, "CLONE_NEWUTS"}, {CLONE_NEWIPC, "CLONE_NEWIPC"},
    {CLONE_NEWUSER, "CLONE_NEWUSER"}, {CLONE_NEWPID, "CLONE_NEWPID"}, {CLONE_NEWNET, "CLONE_NEWNET"},
    {CLONE_NEWCGROUP, "CLONE_NEWCGROUP"},
};

inline constexpr std::uint32_t kNamespaceMask =
    CLONE_NEWNS | CLONE_NEWUTS | CLONE_NEWIPC | CLONE_NEWUSER | CLONE_NEWPID | CLONE_NEWNET | CLONE_NEWCGROUP;

}  // namespace sandbox
