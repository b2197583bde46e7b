// SPDX-License-Identifier: GPL-3.0-or-later
// Loads the scan sandbox's system-call filter (syscall_rules.h: what it
// refuses), a program the build made, for the caller and everything it
// starts.
#pragma once

#include <string>

namespace sandbox {

// An empty text, or why the filter could not be had. Needs no_new_privs
// (or CAP_SYS_ADMIN).
std::string load_syscall_filter();

}  // namespace sandbox
