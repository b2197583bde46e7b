// SPDX-License-Identifier: GPL-3.0-or-later
// The form of plugin_scan_all's output.
#pragma once

namespace scan_all {

enum class OutputFormat
{
    json_lines,           // one JSON object per module and line, in list order
    json_lines_streamed,  // the same as each module is done, each with its "index" (--stream)
    table,                // aligned columns for people
};

}  // namespace scan_all
