// SPDX-License-Identifier: GPL-3.0-or-later
// The cache's entries, read by a few threads with a connection each, every
// entry checked on the thread that read it against the files as they are
// now: whether it answers for its module. A warm run costs little more than
// the system calls that look at the files.
#pragma once

#include "scan_all/cache/cache_key.h"
#include "scan_all/cache/cache_policy.h"
#include "scan_all/cache/scan_cache.h"

#include <memory>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace scan_all {

struct EntryCheck
{
    bool checked = false;         // false: its path was not wanted, so not looked at
    bool answers = false;         // checked, and it answers for its module
    std::unique_ptr<CacheKey> key;  // when it does not: the module's key now, if it has one
};

struct CheckedEntry
{
    const KeptEntry* entry = nullptr;
    EntryCheck check;
};

class CheckedEntries
{
public:
    CheckedEntries() = default;
    CheckedEntries(CheckedEntries&&) noexcept = default;
    CheckedEntries& operator=(CheckedEntries&&) noexcept = default;

    // Reads every entry of `cache` and checks those whose path `wanted`
    // holds (all when it is null) with `keys` (null: no entry answers),
    // under `mode`. Nothing when reading failed (the cache said so and set
    // itself aside, or stopped keeping results).
    static CheckedEntries read(ScanCache& cache, const ModuleKeys* keys, RescanMode mode,
                               const std::unordered_set<std::string_view>* wanted);

    // The entry of the module path `path`, or null.
    const CheckedEntry* find(std::string_view path) const;
    const std::vector<CheckedEntry>& all() const noexcept { return entries_; }
    std::size_t index_of(const CheckedEntry& entry) const noexcept
    {
        return static_cast<std::size_t>(&entry - entries_.data());
    }

private:
    void index();

    std::vector<KeptEntries> parts_;  // the bytes of entries_, one part per reading thread
    std::vector<CheckedEntry> entries_;
    struct Slot
    {
        std::size_t hash;   // of the entry's path
        std::size_t entry;  // into entries_
    };
    // The index by path: in shards by the path's hash, each sorted by it.
    std::vector<std::vector<Slot>> shards_;
};

}  // namespace scan_all
