// SPDX-License-Identifier: GPL-3.0-or-later
// When a kept result answers for a module, and what a new one carries on.
#pragma once

#include "scan_all/cache/scan_cache.h"

#include <string_view>

namespace scan_all {

enum class RescanMode
{
    none,    // every valid entry answers
    failed,  // entries whose status is neither ok nor no-audio-classes do not
    all,     // no entry does; every module is scanned and its entry replaced
};

// Whether `entry` answers for a module whose key now is `key`, in a run
// whose scans are `sandboxed` or not: the entry is sound, its key is that
// key, the mode lets it, it is not a first time-out (often the machine's
// load, so tried once more), and a failure (failed, crashed, timeout) came
// from a scan as sandboxed as this run's would be: a module that fails only
// in the sandbox, or only outside it, is scanned again when that changes.
bool entry_answers(const CacheEntry& entry, std::string_view key, RescanMode mode, bool sandboxed) noexcept;

// The time-outs in a row to keep with a new result of status `status`: a
// time-out under the key of the entry kept so far (null: none) counts on
// from it.
int timeouts_in_a_row(const CacheEntry* kept, std::string_view key, ScanStatus status) noexcept;

}  // namespace scan_all
