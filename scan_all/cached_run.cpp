// SPDX-License-Identifier: GPL-3.0-or-later
#include "cached_run.h"

#include "parallel_for.h"
#include "result_line.h"

#include <algorithm>

namespace scan_all {
namespace {

// Splits a module list into results the cache can answer and modules that must be scanned, and
// records what the scans return. plan() runs first: it places the cached lines in the output and
// returns the start order for the rest. run_scans() then gets two callbacks, finished(), which
// turns one result into a line and queues its entry, and keep_made(), which stores the queue. The
// vectors kept_, keys_ and rows_ share the module's index in modules_, while present_ is indexed
// by cache entry.
double seconds_of(std::int64_t microseconds)
{
    return static_cast<double>(microseconds) / 1e6;
}

}  // namespace

// Members are initialised in the order the class declares them, so modules_ and entries_ are
// filled before the vectors sized from them. The sizes come from the members because the
// parameters have been moved from by then. settings_ is a reference, so the caller's settings must
// outlive this object.
CachedRun::CachedRun(const RunSettings& settings, std::vector<std::string> modules, ScanCache* cache,
                     KeptEntries kept, RescanMode mode, OutputFormat format, ScanCache::Warn warn)
    : settings_(settings), modules_(std::move(modules)), cache_(cache), mode_(mode), format_(format),
      warn_(std::move(warn)), entries_(std::move(kept)), kept_(modules_.size()), keys_(modules_.size()),
      present_(entries_.all().size()), rows_(modules_.size())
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

std::vector<std::size_t> CachedRun::plan(OrderedOutput& output, Progress& progress)
{
    std::vector<std::size_t> start_order;
    std::vector<std::pair<std::int64_t, std::size_t>> known;  // (microseconds last time, index)
    // Without a cache every module starts in list order, and keys_ stays unset.
    if (!cache_) {
        for (std::size_t index = 0; index < modules_.size(); ++index)
            start_order.push_back(index);
        return start_order;
    }
    progress.count_cached();
    const std::optional<std::string> scanner = scanner_identity(settings_.scanner);
    // The lines differ with --moduleinfo, so its mode is part of every key.
    const std::optional<ModuleKeys> keys =
        scanner ? std::optional<ModuleKeys>(std::in_place, *scanner + "moduleinfo-mode "
                                                               + std::to_string(static_cast<int>(settings_.moduleinfo)))
                : std::nullopt;
    // Each module's entry, key and, where the entry answers, line, made by a
    // few threads: a warm run over thousands of modules costs little more
    // than the system calls that look at their files.
    std::vector<std::string> lines(modules_.size());
    // Not std::vector<bool>: that packs several flags into one byte, so threads setting
    // neighbouring flags would race.
    std::vector<char> answered(modules_.size());
    struct State
    {
        ModuleKeys::Folders folders;
        CacheKey key;
    };
    constexpr std::size_t kPerThread = 256;
    // Each call writes only the slots of its own index, so these vectors need no lock. present_ is
    // a std::vector<bool> indexed by entry, so it is left to the serial loop below.
    parallel_for<State>(modules_.size(), kPerThread, [&](State& state, std::size_t index) {
        const KeptEntry* entry = kept_[index] = entries_.find(modules_[index]);
        const std::string_view folder = entry && !entry->damaged ? entry->folder : std::string_view();
        // With no key the module is still scanned, but its unset keys_ slot makes finished() skip
        // keeping the result.
        if (!keys || !keys->of(modules_[index], folder, state.folders, &state.key))
            return;
        if (entry && entry_answers(*entry, state.key.bytes, mode_)) {
            answered[index] = 1;
            if (format_ != OutputFormat::table)
                lines[index] = result_line(entry->members, true);
        } else {
            // The key is taken before the scan, so a file that changes while the scan runs gives a
            // different key next time.
            keys_[index] = std::move(state.key);
        }
    });
    for (std::size_t index = 0; index < modules_.size(); ++index) {
        // An entry whose path now resolves to another bundle, such as a retargeted link, is not
        // marked by this module.
        const KeptEntry* entry = kept_[index];
        // An entry that answers was made under this canonical path.
        if (entry && (answered[index] || (keys_[index] && keys_[index]->canonical_path == entry->canonical_path)))
            present_[entries_.index_of(*entry)] = true;
        if (answered[index]) {
            if (format_ == OutputFormat::table)
                rows_[index] = TableRow{modules_[index], entry->status, entry->audio_classes,
                                        seconds_of(entry->microseconds), true};
            // The table's lines are empty: it is written at the end.
            output.place(index, std::move(lines[index]));
            progress.answered_from_cache(entry->status);
            continue;
        }
        if (entry && entry->damaged)
            warn_("cache entry for '" + modules_[index] + "' is damaged; scanning it again");
        // A damaged entry's time is not used, so its module starts among those with no known time.
        if (entry && !entry->damaged)
            known.emplace_back(entry->microseconds, index);
        else
            start_order.push_back(index);
    }
    // What the cache has no time for starts first, in list order: it may be
    // long. Then the longest first, so that no long scan starts last.
    std::stable_sort(known.begin(), known.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    // With times of 5 s for module 0 and 40 s for module 2, and none for module 1, the order is 1,
    // 2, 0. Equal times stay in list order.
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
        entry.timeouts = timeouts_in_a_row(kept_[index], entry.key, line.status);
        // Only queued here; keep_made() writes the batch to the cache.
        made_.emplace_back(path, std::move(entry));
    }
    return emit(index, line.members, {path, line.status, line.audio_classes, seconds_of(took.count()), false});
}

// The queue is emptied whether or not the store succeeded, so no entry is offered twice.
void CachedRun::keep_made()
{
    if (cache_)
        cache_->store(made_);
    made_.clear();
}

// For the table format the row is put aside for table() and the line stays empty.
std::string CachedRun::emit(std::size_t index, std::string_view members, TableRow row)
{
    if (format_ != OutputFormat::table)
        return result_line(members, row.cached);
    rows_[index] = std::move(row);
    return std::string();
}

// Needs a cache, as the pointer is not checked, and a finished plan(), which fills present_.
void CachedRun::drop_gone() const
{
    cache_->drop_gone(entries_, present_);
}

std::string CachedRun::table() const
{
    std::vector<TableRow> rows;
    // Modules without a result have no row and are skipped; the others keep list order, whatever
    // order their scans ended in.
    for (const std::optional<TableRow>& row : rows_) {
        if (row)
            rows.push_back(*row);
    }
    return format_table(rows);
}

}  // namespace scan_all
