// SPDX-License-Identifier: GPL-3.0-or-later
// Descriptors 0 to 2 as the process found them.
#pragma once

namespace plugin_scanner {

// Fills each of descriptors 0, 1 and 2 that is closed with /dev/null opened
// read-only, so that no descriptor opened later (by a module, say) takes the
// number of a standard stream, while a write to a stream that was closed
// still fails with EBADF as it did. A number that cannot be filled (no
// /dev/null) stays closed.
void occupy_closed_standard_descriptors() noexcept;

}  // namespace plugin_scanner
