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

std::string sandbox_setting(bool sandboxed, const std::vector<std::string>& reads)
{
    if (!sandboxed)
        return {};
    // No path holds a NUL: the paths cannot run into each other.
    std::string setting = "sandbox";
    for (const std::string& path : reads) {
        setting += '\0';
        setting += path;
    }
    return setting;
}

bool answers_own_setting_only(ScanStatus status, bool refused, bool described) noexcept
{
    return is_failure(status) || refused || described;
}

bool entry_answers(const CacheEntry& entry, std::string_view key, RescanMode mode, std::string_view setting) noexcept
{
    if (entry.damaged || entry.key() != key || mode == RescanMode::all)
        return false;
    if (is_failure(entry.status) && mode == RescanMode::failed)
        return false;
    if (entry.own_setting_only && entry.setting() != setting)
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
