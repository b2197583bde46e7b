// SPDX-License-Identifier: GPL-3.0-or-later
// Marks a function that runs between clone(CLONE_VM | CLONE_VFORK) and
// execve, on the parent's memory: system calls and arithmetic only, no
// allocation, and no sanitizer bookkeeping, which would be done on the
// parent's behalf.
#pragma once

#define SANDBOX_CHILD_SAFE __attribute__((no_sanitize("address", "undefined")))
