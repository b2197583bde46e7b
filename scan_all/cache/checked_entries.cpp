// SPDX-License-Identifier: GPL-3.0-or-later
#include "scan_all/cache/checked_entries.h"

#include "scan_all/run/parallel_for.h"

#include <algorithm>
#include <memory>
#include <sqlite3.h>

namespace scan_all {
namespace {

// What one reading thread keeps: its reader, the entries it read and their
// checks, and its open folder.
struct Reading
{
    std::unique_ptr<CacheReader> reader;
    KeptEntries entries;
    std::vector<EntryCheck> checks;  // one for each of entries
    ModuleKeys::Folders folders;
    CacheKey key;
    int code = SQLITE_OK;
    std::string error;
};

EntryCheck check(const KeptEntry& entry, const ModuleKeys* keys, RescanMode mode, Reading& reading)
{
    EntryCheck check;
    check.checked = true;
    const std::string_view folder = entry.damaged ? std::string_view() : entry.folder;
    if (!keys || !keys->of(entry.path, folder, reading.folders, &reading.key))
        return check;
    check.answers = entry_answers(entry, reading.key.bytes, mode);
    if (!check.answers)
        check.key = std::make_unique<CacheKey>(std::move(reading.key));
    return check;
}

}  // namespace

CheckedEntries CheckedEntries::read(ScanCache& cache, const ModuleKeys* keys, RescanMode mode,
                                    const std::unordered_set<std::string_view>* wanted)
{
    CheckedEntries read;
    const auto [first, last] = cache.row_ids();
    if (first > last)
        return read;
    // A few ranges of row ids for each thread, taken in turn: the rows may
    // lie unevenly across the ids.
    constexpr std::size_t kRowsPerThread = 256;
    const auto span = static_cast<std::uint64_t>(last - first) + 1;
    // One processor is left to the caller, which lists the modules meanwhile.
    const std::size_t threads = std::max<std::size_t>(threads_for(span, kRowsPerThread) - 1, 1);
    const std::size_t ranges = static_cast<std::size_t>(std::min<std::uint64_t>(span, 4 * threads));
    const auto range_start = [&, first = first](std::size_t range) {
        return first + static_cast<std::int64_t>(span / ranges * range + std::min<std::uint64_t>(range, span % ranges));
    };
    std::vector<Reading> readings =
        parallel_for<Reading>(ranges, threads, 1, [&](Reading& reading, std::size_t range) {
            if (reading.code != SQLITE_OK)
                return;
            if (!reading.reader && !(reading.reader = cache.reader(&reading.error))) {
                reading.code = SQLITE_CANTOPEN;
                return;
            }
            const std::size_t before = reading.entries.all().size();
            reading.code = reading.reader->read(range_start(range), range_start(range + 1) - 1, reading.entries,
                                                &reading.error);
            for (std::size_t i = before; reading.code == SQLITE_OK && i < reading.entries.all().size(); ++i) {
                const KeptEntry& entry = reading.entries.all()[i];
                reading.checks.push_back(!wanted || wanted->count(entry.path) != 0
                                             ? check(entry, keys, mode, reading)
                                             : EntryCheck());
            }
        });
    for (Reading& reading : readings) {
        if (reading.code != SQLITE_OK) {
            cache.reading_failed(reading.code, reading.error);
            return CheckedEntries();
        }
    }
    std::size_t count = 0;
    for (const Reading& reading : readings)
        count += reading.entries.all().size();
    read.parts_.reserve(readings.size());
    read.entries_.reserve(count);
    for (Reading& reading : readings) {
        read.parts_.push_back(std::move(reading.entries));
        const std::vector<KeptEntry>& part = read.parts_.back().all();
        for (std::size_t i = 0; i < part.size(); ++i)
            read.entries_.push_back({&part[i], std::move(reading.checks[i])});
    }
    read.index();
    return read;
}

// The paths are hashed, and each shard of the index sorted, by a few
// threads: thousands of entries are indexed in a fraction of the time, and
// without an allocation for each.
void CheckedEntries::index()
{
    constexpr std::size_t kPerThread = 1024;
    const std::size_t threads = threads_for(entries_.size(), kPerThread);
    std::vector<std::size_t> hashes(entries_.size());
    parallel_for(entries_.size(), threads, kPerThread, [&](std::size_t i) {
        hashes[i] = std::hash<std::string_view>()(entries_[i].entry->path);
    });
    shards_.assign(threads, {});
    parallel_for(shards_.size(), threads, 1, [&](std::size_t shard) {
        std::vector<Slot>& slots = shards_[shard];
        for (std::size_t i = 0; i < entries_.size(); ++i) {
            if (hashes[i] % shards_.size() == shard)
                slots.push_back({hashes[i], i});
        }
        // A path is in the table once; but a run that commits while this
        // one reads may move its row, and then the first copy serves.
        std::stable_sort(slots.begin(), slots.end(), [](const Slot& a, const Slot& b) { return a.hash < b.hash; });
    });
}

const CheckedEntry* CheckedEntries::find(std::string_view path) const
{
    if (shards_.empty())
        return nullptr;
    const std::size_t hash = std::hash<std::string_view>()(path);
    const std::vector<Slot>& slots = shards_[hash % shards_.size()];
    auto slot = std::lower_bound(slots.begin(), slots.end(), hash,
                                 [](const Slot& a, std::size_t wanted) { return a.hash < wanted; });
    for (; slot != slots.end() && slot->hash == hash; ++slot) {
        if (entries_[slot->entry].entry->path == path)
            return &entries_[slot->entry];
    }
    return nullptr;
}

}  // namespace scan_all
