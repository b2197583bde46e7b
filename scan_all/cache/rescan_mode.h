// SPDX-License-Identifier: GPL-3.0-or-later
// Which kept results a run scans again (--rescan, --rescan-failed).
#pragma once

namespace scan_all {

enum class RescanMode
{
    none,    // every valid entry answers
    failed,  // entries that failed (is_failure) do not
    all,     // no entry does; every module is scanned and its entry replaced
};

}  // namespace scan_all
