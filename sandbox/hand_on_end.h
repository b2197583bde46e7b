// SPDX-License-Identifier: GPL-3.0-or-later
// Ending as the contained program ended, so that whoever started us sees its
// end unchanged.
#pragma once

namespace sandbox {

// Exits with the program's status, or dies of the signal that killed it
// (with its default action restored, and no core dump of our own).
[[noreturn]] void hand_on_end(int wait_status) noexcept;

}  // namespace sandbox
