// SPDX-License-Identifier: GPL-3.0-or-later
// Loads the scan sandbox's system-call filter (syscall_rules.h: what it
// refuses), a program the build made, for the caller and everything it
// starts.
#pragma once

namespace sandbox {

// 0, or the errno of the failure. System calls only. Needs no_new_privs (or
// CAP_SYS_ADMIN).
int load_syscall_filter() noexcept;

}  // namespace sandbox
