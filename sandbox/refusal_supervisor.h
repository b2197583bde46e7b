// SPDX-License-Identifier: GPL-3.0-or-later
// plugin_sandbox answers the calls that the scan sandbox's filter refuses
// and hands on (PreparedPolicy::apply with a listener): each with the errno
// that the kernel would have given, never letting one through, and notes
// each in a RefusalLog. It runs outside the filter and outside the
// program's PID namespace, where the program cannot reach it.
#pragma once

#include "sandbox/refusal_log.h"

namespace sandbox {

// Answers the calls that come through `listener` until the process of
// `pidfd` has ended (or polling fails), noting each in `log`. A call made
// after that waits until the namespace's end kills its maker.
void supervise_refusals(int listener, int pidfd, RefusalLog* log) noexcept;

}  // namespace sandbox
