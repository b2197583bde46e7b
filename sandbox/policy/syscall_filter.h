// SPDX-License-Identifier: GPL-3.0-or-later
// Loads the scan sandbox's system-call filter (syscall_rules.h: what it
// refuses), a program the build made, for the caller and everything it
// starts: either refusing in the kernel, or handing the refused calls to a
// supervisor through a listener descriptor.
#pragma once

namespace sandbox {

// 0, or the errno of the failure. System calls only. Needs no_new_privs (or
// CAP_SYS_ADMIN).
int load_syscall_filter() noexcept;

// The same refusals, each handed to whoever holds `*listener` (made
// close-on-exec) to be answered: 0, or the errno of the failure (EBUSY when
// the caller has a filter with a listener already), and then nothing was
// loaded. Until it is answered a refused call waits; once no one holds the
// listener it fails with ENOSYS. System calls only.
int load_notifying_syscall_filter(int* listener) noexcept;

// A call that the notifying filter hands on: its name, and the errno that
// answers it as the other filter would.
struct NotifiedCall
{
    int number;
    const char* name;
    int error;
};

// The entry for system call `number`; null for a call never handed on.
const NotifiedCall* find_notified_call(int number) noexcept;

}  // namespace sandbox
