// SPDX-License-Identifier: GPL-3.0-or-later
// The signals by which a failed write would end the process.
#pragma once

namespace plugin_scanner {

// Ignores SIGPIPE (the reader of a pipe or socket is gone) and SIGXFSZ (the
// file-size limit is reached), so that such a write fails with EPIPE or
// EFBIG, which the program reports, instead of killing the process. Called
// at start and again after module code has run: a module may have set
// either back to its default, or lowered the limit.
void ignore_write_signals() noexcept;

}  // namespace plugin_scanner
