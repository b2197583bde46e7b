// SPDX-License-Identifier: GPL-3.0-or-later
#include "scan_all/cache/cached_run.h"

#include "scan_all/result/result_line.h"
#include "scan_all/run/parallel_for.h"
#include <vst3_gui/vst3_gui.hpp>

#include <algorithm>
#include <future>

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
    if (cache_ && installed) {
        // The entries are read while the installed modules are listed.
        // Without a thread to spare the reading waits for the listing.
        std::future<std::vector<CacheEntry>> read =
            std::async(std::launch::async | std::launch::deferred, [this] { return cache_->entries(); });
        modules_ = installed_modules();
        entries_ = read.get();
    } else if (cache_) {
        entries_ = cache_->entries();
    } else if (installed) {
        modules_ = installed_modules();
    }
    if (cache_)
        module_keys_ = keys_of_run(settings_);
    states_.resize(modules_.size());
    present_.resize(entries_.size());
}

RunEnd CachedRun::run(OrderedOutput& output, Progress& progress)
{
    const std::vector<std::size_t> order = plan(output, progress);
    const ScanFinished finished = [this](std::size_t index, const ModuleLine& line, std::chrono::microseconds took) {
        return this->finished(index, line, took);
    };
    const LinesMade made = [this] { keep_made(); };
    return run_scans(settings_, modules_, order, output, progress, finished, made);
}

std::vector<std::size_t> CachedRun::plan(OrderedOutput& output, Progress& progress)
{
    std::vector<std::size_t> to_scan;
    if (!cache_) {
        for (std::size_t index = 0; index < modules_.size(); ++index)
            to_scan.push_back(index);
        return to_scan;
    }
    progress.count_cached();
    find_entries();
    make_keys();
    for (std::size_t index = 0; index < modules_.size(); ++index) {
        if (!answer_from_cache(index, progress))
            to_scan.push_back(index);
    }
    place_answered(output);
    return start_order(to_scan);
}

void CachedRun::find_entries()
{
    // A path is in the table once; the first entry of it serves.
    std::unordered_map<std::string_view, const CacheEntry*> by_path;
    by_path.reserve(entries_.size());
    for (const CacheEntry& entry : entries_)
        by_path.emplace(entry.path, &entry);
    for (std::size_t index = 0; index < modules_.size(); ++index) {
        const auto found = by_path.find(modules_[index]);
        states_[index].kept = found == by_path.end() ? nullptr : found->second;
    }
}

// The keys are made on a few threads: each looks at a few files of every
// module it takes, and a thread takes neighbours in the list, whose folder
// it has open already.
void CachedRun::make_keys()
{
    if (!module_keys_)
        return;
    constexpr std::size_t kPerThread = 256, kNeighbours = 64;
    parallel_for<ModuleKeys::ResolvedFolders>(
        modules_.size(), threads_for(modules_.size(), kPerThread), kNeighbours,
        [&](ModuleKeys::ResolvedFolders& folders, std::size_t index) {
            Module& module = states_[index];
            const std::string_view known =
                module.kept && !module.kept->damaged ? std::string_view(module.kept->folder) : std::string_view();
            CacheKey key;
            if (module_keys_->of(modules_[index], known, folders, &key))
                module.key = std::move(key);
        });
}

bool CachedRun::answer_from_cache(std::size_t index, Progress& progress)
{
    Module& module = states_[index];
    const CacheEntry* entry = module.kept;
    module.answered = entry && module.key && entry_answers(*entry, module.key->bytes, mode_);
    // An entry that answers was made under this canonical path.
    if (entry && (module.answered || (module.key && module.key->canonical_path == entry->canonical_path)))
        present_[static_cast<std::size_t>(entry - entries_.data())] = true;
    if (!module.answered) {
        if (entry && entry->damaged)
            warn_("cache entry for '" + modules_[index] + "' is damaged; scanning it again");
        return false;
    }
    module.key.reset();
    if (format_ == OutputFormat::table)
        module.row = TableRow{modules_[index], entry->status, entry->audio_classes, seconds_of(entry->microseconds),
                              true};
    progress.answered_from_cache(entry->status);
    return true;
}

// The lines of neighbours go out as one text.
void CachedRun::place_answered(OrderedOutput& output) const
{
    for (std::size_t first = 0; first < modules_.size();) {
        if (!states_[first].answered) {
            ++first;
            continue;
        }
        std::string text;
        std::size_t end = first;
        for (; end < modules_.size() && states_[end].answered; ++end) {
            if (format_ != OutputFormat::table)
                append_result_line(text, states_[end].kept->unclosed_line, true);
        }
        output.place(first, end - first, std::move(text));
        first = end;
    }
}

// What the cache has no time for starts first, in list order: it may be
// long. Then the longest first, so that no long scan starts last.
std::vector<std::size_t> CachedRun::start_order(const std::vector<std::size_t>& to_scan) const
{
    std::vector<std::size_t> order;
    std::vector<std::size_t> timed;
    for (const std::size_t index : to_scan) {
        const CacheEntry* entry = states_[index].kept;
        (entry && !entry->damaged ? timed : order).push_back(index);
    }
    std::stable_sort(timed.begin(), timed.end(), [&](std::size_t a, std::size_t b) {
        return states_[a].kept->microseconds > states_[b].kept->microseconds;
    });
    order.insert(order.end(), timed.begin(), timed.end());
    return order;
}

std::string CachedRun::finished(std::size_t index, const ModuleLine& line, std::chrono::microseconds took)
{
    Module& module = states_[index];
    if (cache_ && module.key) {
        CacheEntry entry;
        entry.path = modules_[index];
        entry.key = std::move(module.key->bytes);
        entry.canonical_path = std::move(module.key->canonical_path);
        entry.folder = std::move(module.key->folder);
        entry.unclosed_line = line.members;
        entry.status = line.status;
        entry.audio_classes = line.audio_classes;
        entry.microseconds = took.count();
        entry.timeouts = timeouts_in_a_row(module.kept, entry.key, line.status);
        module.key.reset();
        made_.push_back(std::move(entry));
    }
    if (format_ != OutputFormat::table)
        return result_line(line.members, false);
    module.row = TableRow{modules_[index], line.status, line.audio_classes, seconds_of(took.count()), false};
    return std::string();
}

void CachedRun::keep_made()
{
    if (cache_)
        cache_->store(made_);
    made_.clear();
}

void CachedRun::drop_gone() const
{
    std::vector<std::string_view> others;
    for (std::size_t number = 0; number < entries_.size(); ++number) {
        if (!present_[number])
            others.push_back(entries_[number].canonical_path);
    }
    cache_->drop_gone(others);
}

std::string CachedRun::table() const
{
    std::vector<TableRow> rows;
    for (const Module& module : states_) {
        if (module.row)
            rows.push_back(*module.row);
    }
    return format_table(rows);
}

}  // namespace scan_all
