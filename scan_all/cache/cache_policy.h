// SPDX-License-Identifier: GPL-3.0-or-later
// When a kept result answers for a module, and what a new one carries on.
#pragma once

#include "scan_all/cache/scan_cache.h"

#include <string>
#include <string_view>
#include <vector>

namespace scan_all {

enum class RescanMode
{
    none,    // every valid entry answers
    failed,  // entries whose status is neither ok nor no-audio-classes do not
    all,     // no entry does; every module is scanned and its entry replaced
};

// The sandbox setting of a run, as its entries keep it: empty where its
// scans are to run outside the scan sandbox (--no-sandbox, or the kernel
// offers no Landlock); else "sandbox" and each path that `reads` grants
// (--sandbox-read, canonical and sorted), a NUL before each.
std::string sandbox_setting(bool sandboxed, const std::vector<std::string>& reads);

// Whether a new result is to answer only runs of the sandbox setting it was
// made under: a failure (failed, crashed, timeout), a result that the
// sandbox refused calls, and every described one (the probe instantiates
// the classes, which may go otherwise in the sandbox without a word): a
// module that differs in the sandbox, or with other paths granted, is
// scanned again when that changes. The other results answer any run.
bool answers_own_setting_only(ScanStatus status, bool refused, bool described) noexcept;

// Whether `entry` answers for a module whose key now is `key`, in a run
// of sandbox setting `setting`: the entry is sound, its key is that key, the
// mode lets it, it is not a first time-out (often the machine's load, so
// tried once more), and it answers this setting.
bool entry_answers(const CacheEntry& entry, std::string_view key, RescanMode mode, std::string_view setting) noexcept;

// The time-outs in a row to keep with a new result of status `status`: a
// time-out under the key of the entry kept so far (null: none) counts on
// from it.
int timeouts_in_a_row(const CacheEntry* kept, std::string_view key, ScanStatus status) noexcept;

}  // namespace scan_all
