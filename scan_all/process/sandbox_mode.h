// SPDX-License-Identifier: GPL-3.0-or-later
// Whether a run's scans go into the scan sandbox (docs/sandbox.md).
#pragma once

namespace scan_all {

enum class SandboxMode
{
    automatic,  // wherever the kernel offers Landlock; else unsandboxed, as one line says
    off,        // --no-sandbox
    required,   // --require-sandbox: no scan at all without it
};

}  // namespace scan_all
