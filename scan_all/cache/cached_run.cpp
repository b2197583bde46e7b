// SPDX-License-Identifier: GPL-3.0-or-later
#include "scan_all/cache/cached_run.h"

#include "scan_all/run/parallel_for.h"
#include "scan_all/result/result_line.h"
#include <vst3_gui/vst3_gui.hpp>

#include <algorithm>
#include <future>
#include <unordered_set>

namespace scan_all {
namespace {

double seconds_of(std::int64_t microseconds)
{
    return static_cast<double>(microseconds) / 1e6;
}

// The installed bundles as the bytes that name them: each is handed to its
// scanner as it is, and only the output line shows it as UTF-8.
std::vector<std::string> installed_modules()
{
    const vst3_gui::ModulePathList list = vst3_gui::ModulePathList::installed();
    return {list.begin(), list.end()};
}

std::optional<ModuleKeys> keys_of_run(const RunSettings& settings)
{
    const std::optional<std::string> scanner = scanner_identity(settings.scanner);
    if (!scanner)
        return std::nullopt;
    // The lines differ with --moduleinfo, so its mode is part of every key.
    return ModuleKeys(*scanner + "moduleinfo-mode " + std::to_string(static_cast<int>(settings.moduleinfo)));
}

}  // namespace

CachedRun::CachedRun(const RunSettings& settings, std::vector<std::string> given, ScanCache* cache, RescanMode mode,
                     OutputFormat format, ScanCache::Warn warn)
    : settings_(settings), modules_(std::move(given)), cache_(cache), mode_(mode), format_(format),
      warn_(std::move(warn))
{
    const bool installed = modules_.empty();
    if (cache_) {
        module_keys_ = keys_of_run(settings_);
        std::unordered_set<std::string_view> wanted(modules_.begin(), modules_.end());
        // The installed modules are listed while the cache is read and its
        // entries checked: those of the bundles listed last time. Without a
        // thread to spare the reading waits for the listing.
        std::future<CheckedEntries> read = std::async(std::launch::async | std::launch::deferred, [&] {
            return CheckedEntries::read(*cache_, module_keys_ ? &*module_keys_ : nullptr, mode_,
                                        installed ? nullptr : &wanted);
        });
        if (installed)
            modules_ = installed_modules();
        entries_ = read.get();
    } else if (installed) {
        modules_ = installed_modules();
    }
    kept_.resize(modules_.size());
    keys_.resize(modules_.size());
    if (format_ == OutputFormat::table)
        rows_.resize(modules_.size());
    present_.resize(entries_.all().size());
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
    if (!cache_) {
        for (std::size_t index = 0; index < modules_.size(); ++index)
            start_order.push_back(index);
        return start_order;
    }
    progress.count_cached();
    // The modules whose entries were not checked as they were read (none
    // in a warm run: listed, or given, then) get their keys here.
    std::vector<const CheckedEntry*> found(modules_.size());
    constexpr std::size_t kPerThread = 256, kRun = 64;
    parallel_for(modules_.size(), threads_for(modules_.size(), 4 * kPerThread), kRun, [&](std::size_t index) {
        found[index] = entries_.find(modules_[index]);
        kept_[index] = found[index] ? found[index]->entry : nullptr;
    });
    std::vector<std::size_t> unchecked;
    for (std::size_t index = 0; index < modules_.size(); ++index) {
        if (!found[index] || !found[index]->check.checked)
            unchecked.push_back(index);
    }
    if (module_keys_) {
        struct State
        {
            ModuleKeys::Folders folders;
            CacheKey key;
        };
        parallel_for<State>(unchecked.size(), threads_for(unchecked.size(), kPerThread), kRun,
                            [&](State& state, std::size_t i) {
                                const std::size_t index = unchecked[i];
                                const KeptEntry* entry = kept_[index];
                                const std::string_view folder =
                                    entry && !entry->damaged ? entry->folder : std::string_view();
                                if (module_keys_->of(modules_[index], folder, state.folders, &state.key))
                                    keys_[index] = std::make_unique<CacheKey>(std::move(state.key));
                            });
    }
    std::vector<char> answered(modules_.size());
    for (std::size_t index = 0; index < modules_.size(); ++index) {
        const KeptEntry* entry = kept_[index];
        const CheckedEntry* checked = found[index] && found[index]->check.checked ? found[index] : nullptr;
        // A module whose key was not made here takes the one its entry's check made.
        if (checked && !checked->check.answers && checked->check.key)
            keys_[index] = std::make_unique<CacheKey>(*checked->check.key);
        const bool answers = checked ? checked->check.answers
                                     : entry && keys_[index] && entry_answers(*entry, keys_[index]->bytes, mode_);
        // An entry that answers was made under this canonical path.
        if (entry && (answers || (keys_[index] && keys_[index]->canonical_path == entry->canonical_path)))
            present_[entries_.index_of(*found[index])] = true;
        if (answers) {
            keys_[index].reset();
            answered[index] = 1;
            if (format_ == OutputFormat::table)
                rows_[index] = TableRow{modules_[index], entry->status, entry->audio_classes,
                                        seconds_of(entry->microseconds), true};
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
    place_answered(answered, output);
    // What the cache has no time for starts first, in list order: it may be
    // long. Then the longest first, so that no long scan starts last.
    std::stable_sort(known.begin(), known.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    for (const auto& [microseconds, index] : known)
        start_order.push_back(index);
    return start_order;
}

void CachedRun::place_answered(const std::vector<char>& answered, OrderedOutput& output) const
{
    // The lines of neighbours go out as one text, each text made by one of
    // a few threads.
    struct Lines
    {
        std::size_t first = 0;
        std::size_t count = 0;
        std::string text;
    };
    constexpr std::size_t kChunk = 512;
    const std::size_t chunks = (modules_.size() + kChunk - 1) / kChunk;
    std::vector<std::vector<Lines>> made(chunks);
    parallel_for(chunks, threads_for(modules_.size(), 2 * kChunk), 1, [&](std::size_t chunk) {
        const std::size_t end = std::min(modules_.size(), (chunk + 1) * kChunk);
        for (std::size_t index = chunk * kChunk; index < end; ++index) {
            if (!answered[index])
                continue;
            if (made[chunk].empty() || made[chunk].back().first + made[chunk].back().count != index)
                made[chunk].push_back({index, 0, {}});
            Lines& lines = made[chunk].back();
            if (format_ != OutputFormat::table)
                append_result_line(lines.text, kept_[index]->members, true);
            ++lines.count;
        }
    });
    for (std::vector<Lines>& runs : made) {
        for (Lines& lines : runs)
            output.place(lines.first, lines.count, std::move(lines.text));
    }
}

std::string CachedRun::finished(std::size_t index, const ModuleLine& line, std::chrono::microseconds took)
{
    const std::string& path = modules_[index];
    if (cache_ && keys_[index]) {
        CacheEntry entry;
        entry.key = keys_[index]->bytes;
        entry.canonical_path = keys_[index]->canonical_path;
        entry.folder = keys_[index]->folder;
        entry.members = line.open_object;
        entry.status = line.status;
        entry.audio_classes = line.audio_classes;
        entry.microseconds = took.count();
        entry.timeouts = timeouts_in_a_row(kept_[index], entry.key, line.status);
        made_.emplace_back(path, std::move(entry));
    }
    return emit(index, line.open_object, line.status, line.audio_classes, took.count());
}

void CachedRun::keep_made()
{
    if (cache_)
        cache_->store(made_);
    made_.clear();
}

std::string CachedRun::emit(std::size_t index, std::string_view members, ScanStatus status,
                            std::size_t audio_classes, std::int64_t microseconds)
{
    if (format_ != OutputFormat::table)
        return result_line(members, false);
    rows_[index] = TableRow{modules_[index], status, audio_classes, seconds_of(microseconds), false};
    return std::string();
}

void CachedRun::drop_gone() const
{
    std::vector<std::string_view> others;
    for (std::size_t number = 0; number < entries_.all().size(); ++number) {
        if (!present_[number])
            others.push_back(entries_.all()[number].entry->canonical_path);
    }
    cache_->drop_gone(others);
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
