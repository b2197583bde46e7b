// SPDX-License-Identifier: GPL-3.0-or-later
#include "cached_run.h"

#include "result_line.h"

#include <algorithm>
#include <unordered_set>

namespace scan_all {
namespace {

double seconds_of(std::int64_t microseconds)
{
    return static_cast<double>(microseconds) / 1e6;
}

}  // namespace

CachedRun::CachedRun(const RunSettings& settings, std::vector<std::string> modules, ScanCache* cache,
                     RescanMode mode, OutputFormat format, ScanCache::Warn warn)
    : settings_(settings), modules_(std::move(modules)), cache_(cache), mode_(mode), format_(format),
      warn_(std::move(warn)), keys_(modules_.size()), rows_(modules_.size())
{
}

RunEnd CachedRun::run(OrderedOutput& output, Progress& progress)
{
    const std::vector<std::size_t> start_order = plan(output, progress);
    const ScanFinished finished = [this](std::size_t index, const ModuleLine& line, std::chrono::microseconds took) {
        return this->finished(index, line, took);
    };
    const LinesMade made = [this] { keep_made(); };
    return run_scans(settings_, modules_, start_order, output, progress, finished, made);
}

const CacheEntry* CachedRun::kept_entry(std::size_t index) const
{
    const auto found = entries_.find(modules_[index]);
    return found == entries_.end() ? nullptr : &found->second;
}

std::vector<std::size_t> CachedRun::plan(OrderedOutput& output, Progress& progress)
{
    std::vector<std::size_t> start_order;
    std::vector<std::pair<std::int64_t, std::size_t>> known;  // (microseconds last time, index)
    if (!cache_) {
        for (std::size_t index = 0; index < modules_.size(); ++index)
            start_order.push_back(index);
        return start_order;
    }
    progress.count_cached();
    entries_ = cache_->entries();
    // Each module's entry, looked up once.
    std::vector<const CacheEntry*> kept(modules_.size());
    for (std::size_t index = 0; index < modules_.size(); ++index)
        kept[index] = kept_entry(index);
    const std::optional<std::string> scanner = scanner_identity(settings_.scanner);
    if (scanner) {
        // The lines differ with --moduleinfo, so its mode is part of every key.
        const ModuleKeys keys(*scanner + "moduleinfo-mode " + std::to_string(static_cast<int>(settings_.moduleinfo)));
        std::vector<const std::string*> known_folders(modules_.size());
        for (std::size_t index = 0; index < modules_.size(); ++index)
            known_folders[index] = kept[index] && !kept[index]->damaged ? &kept[index]->folder : nullptr;
        keys_ = keys.of_all(modules_, known_folders);
    }
    for (std::size_t index = 0; index < modules_.size(); ++index) {
        const CacheEntry* entry = kept[index];
        if (entry && keys_[index] && entry_answers(*entry, keys_[index]->bytes, mode_)) {
            output.place(index, emit(index, entry->members,
                                     {modules_[index], entry->status, entry->audio_classes,
                                      seconds_of(entry->microseconds), true}));
            progress.answered_from_cache(entry->status);
            continue;
        }
        if (entry && entry->damaged)
            warn_("cache entry for '" + modules_[index] + "' is damaged; scanning it again");
        if (entry && !entry->damaged)
            known.emplace_back(entry->microseconds, index);
        else
            start_order.push_back(index);
    }
    // What the cache has no time for starts first, in list order: it may be
    // long. Then the longest first, so that no long scan starts last.
    std::stable_sort(known.begin(), known.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    for (const auto& [microseconds, index] : known)
        start_order.push_back(index);
    return start_order;
}

std::string CachedRun::finished(std::size_t index, const ModuleLine& line, std::chrono::microseconds took)
{
    const std::string& path = modules_[index];
    if (cache_ && keys_[index]) {
        CacheEntry entry;
        entry.key = keys_[index]->bytes;
        entry.canonical_path = keys_[index]->canonical_path;
        entry.folder = keys_[index]->folder;
        entry.members = line.members;
        entry.status = line.status;
        entry.audio_classes = line.audio_classes;
        entry.microseconds = took.count();
        entry.timeouts = timeouts_in_a_row(kept_entry(index), entry.key, line.status);
        made_.emplace_back(path, std::move(entry));
    }
    return emit(index, line.members, {path, line.status, line.audio_classes, seconds_of(took.count()), false});
}

void CachedRun::keep_made()
{
    if (cache_)
        cache_->store(made_);
    made_.clear();
}

std::string CachedRun::emit(std::size_t index, const std::string& members, TableRow row)
{
    if (format_ != OutputFormat::table)
        return result_line(members, row.cached);
    rows_[index] = std::move(row);
    return std::string();
}

void CachedRun::drop_gone() const
{
    std::unordered_set<std::string> present;
    for (const std::optional<CacheKey>& key : keys_) {
        if (key)
            present.insert(key->canonical_path);
    }
    cache_->drop_gone(entries_, present);
}

std::string CachedRun::table() const
{
    std::vector<TableRow> rows;
    for (const std::optional<TableRow>& row : rows_) {
        if (row)
            rows.push_back(*row);
    }
    return format_table(rows);
}

}  // namespace scan_all
