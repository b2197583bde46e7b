// SPDX-License-Identifier: GPL-3.0-or-later
#include "scan_all/cache/cache_policy.h"

namespace scan_all {
namespace {

// Time-outs under one key until the result is kept like a crash.
constexpr int kTimeoutsKept = 2;

bool is_failure(ScanStatus status) noexcept
{
    return status != ScanStatus::ok && status != ScanStatus::no_audio_classes;
}

}  // namespace

bool entry_answers(const CacheEntry& entry, std::string_view key, RescanMode mode, bool sandboxed) noexcept
{
    if (entry.damaged || entry.key() != key || mode == RescanMode::all)
        return false;
    if (is_failure(entry.status) && (mode == RescanMode::failed || entry.sandboxed != sandboxed))
        return false;
    return entry.status != ScanStatus::timeout || entry.timeouts >= kTimeoutsKept;
}

int timeouts_in_a_row(const CacheEntry* kept, std::string_view key, ScanStatus status) noexcept
{
    if (status != ScanStatus::timeout)
        return 0;
    const bool counts_on = kept && !kept->damaged && kept->key() == key && kept->status == ScanStatus::timeout;
    return counts_on ? kept->timeouts + 1 : 1;
}

}  // namespace scan_all
