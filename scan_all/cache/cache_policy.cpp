// SPDX-License-Identifier: GPL-3.0-or-later
#include "scan_all/cache/cache_policy.h"

#include "scan_all/describe/probe_judgement.h"

namespace scan_all {
namespace {

// Time-outs under one key until the result is kept like a crash.
constexpr int kTimeoutsKept = 2;

bool ran_out_of_time(const CacheEntry& entry) noexcept
{
    return timed_out(entry.status, entry.description_end);
}

}  // namespace

std::string line_kind(bool described, ModuleInfoMode moduleinfo, bool parameters)
{
    // `parameters` counts only with `described`: without it the kind is "plain" either way. A
    // described run with parameters that checks moduleinfo gives "described parameters moduleinfo
    // check".
    std::string kind = !described ? "plain" : parameters ? "described parameters" : "described";
    if (moduleinfo == ModuleInfoMode::check)
        kind += " moduleinfo check";
    else if (moduleinfo == ModuleInfoMode::prefer)
        kind += " moduleinfo prefer";
    return kind;
}

std::string sandbox_setting(bool sandboxed, const std::vector<std::string>& reads)
{
    // Empty stands for no sandbox, which differs from a sandbox without extra reads ("sandbox").
    // The order of `reads` counts too, as settings are compared as whole strings.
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

std::string_view description_end_of(std::string_view open_object) noexcept
{
    constexpr std::string_view kMember = ",\"description_end\":\"";
    // The last such member is taken if there are several. The value is returned as a view into
    // `open_object`, up to the next quote and without undoing escapes, and is empty when the
    // closing quote is missing.
    const std::size_t at = open_object.rfind(kMember);
    if (at == std::string_view::npos)
        return {};
    const std::size_t begin = at + kMember.size();
    const std::size_t end = open_object.find('"', begin);
    return end == std::string_view::npos ? std::string_view() : open_object.substr(begin, end - begin);
}

bool is_failure(ScanStatus status, std::string_view description_end) noexcept
{
    if (status != ScanStatus::ok && status != ScanStatus::no_audio_classes)
        return true;
    // A scan that went well still fails by its description, unless that has no end noted, or ended
    // as described or not loaded.
    return !description_end.empty() && description_end != description_end::kDescribed
           && description_end != description_end::kNotLoaded;
}

bool timed_out(ScanStatus status, std::string_view description_end) noexcept
{
    return status == ScanStatus::timeout || description_end == description_end::kTimeout;
}

bool answers_own_setting_only(ScanStatus status, bool refused, bool described) noexcept
{
    // The end of the description can be left empty here, because a described result is bound to
    // its setting whatever its end.
    return is_failure(status, {}) || refused || described;
}

bool entry_answers(const CacheEntry& entry, std::string_view key, RescanMode mode, std::string_view setting) noexcept
{
    if (entry.damaged || entry.key != key || mode == RescanMode::all)
        return false;
    if (mode == RescanMode::failed && is_failure(entry.status, entry.description_end))
        return false;
    // An entry not bound to its setting answers under any other, with or without the sandbox.
    if (entry.own_setting_only && entry.setting != setting)
        return false;
    // With kTimeoutsKept at 2, an entry with one time-out does not answer and the module is
    // scanned again; from the second in a row it answers.
    return !ran_out_of_time(entry) || entry.timeouts >= kTimeoutsKept;
}

int timeouts_in_a_row(const CacheEntry* kept, std::string_view key, bool timed_out_now) noexcept
{
    if (!timed_out_now)
        return 0;
    // Only a time-out under the same key counts on: kept with 1, the next gives 2. After a changed
    // key, a damaged entry or a result in time, the count starts at 1 again.
    const bool counts_on = kept && !kept->damaged && kept->key == key && ran_out_of_time(*kept);
    return counts_on ? kept->timeouts + 1 : 1;
}

}  // namespace scan_all
