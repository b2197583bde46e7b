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

// Whether `entry` answers for a module whose key now is `key`: the entry is
// sound, its key is that key, the mode lets it, and it is not a first
// time-out (often the machine's load, so tried once more).
bool entry_answers(const CacheEntry& entry, std::string_view key, RescanMode mode) noexcept;

// The time-outs in a row to keep with a new result of status `status`: a
// time-out under the key of the entry kept so far (null: none) counts on
// from it.
int timeouts_in_a_row(const CacheEntry* kept, std::string_view key, ScanStatus status) noexcept;

}  // namespace scan_all
