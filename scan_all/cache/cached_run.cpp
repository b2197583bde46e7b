// SPDX-License-Identifier: GPL-3.0-or-later
#include "scan_all/cache/cached_run.h"

#include "scan_all/cache/cache_answers.h"
#include "scan_all/process/containment.h"
#include "scan_all/result/result_line.h"
#include "scan_all/run/descriptor_budget.h"
#include "scan_all/run/parallel_work.h"
#include <vst3_gui/vst3_gui.hpp>

#include <algorithm>
#include <future>
#include <utility>
#include <unordered_map>
#include <unordered_set>

#ifndef PLUGIN_SCAN_ALL_VERSION
#define PLUGIN_SCAN_ALL_VERSION "unknown"
#endif

namespace scan_all {
namespace {

// What a line adds to its unclosed part, at most: ,"cached":false}\n
constexpr std::size_t kLineEndSize = 17;
// What a line from the cache adds before that, at most:
// ,"fingerprint":"<16 digits>" and ,"index":<20 digits>.
constexpr std::size_t kMoreSize = 33 + 29;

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

// The form of the lines kept: 2 added "reason", 3 "sandbox", 4 "sandbox_refused",
// 5 the verdicts and the checked reports and probe lines that judge them.
constexpr int kLineForm = 5;

// What every key of the run ends with: this program's version and the form
// of its lines, whose number goes up when their members change, so that no
// entry kept before answers with a line of the old form; the kind of line;
// and the identity of each program that a result depends on: the scanner
// that the run runs, the probe with --describe (a described line comes from
// it, or from the scanner where it failed), and the plugin_sandbox that
// starts the scans. Their contents count, not their paths or times. Nothing
// when one of them cannot be read: then nothing is kept.
std::optional<ModuleKeys> keys_of_run(const RunSettings& settings, const std::string& kind)
{
    std::string programs = "plugin_scan_all " PLUGIN_SCAN_ALL_VERSION " line-form " + std::to_string(kLineForm)
                           + " kind " + kind;
    std::vector<std::pair<std::string_view, const std::string*>> used = {{"scanner", &settings.scanner}};
    if (!settings.probe.empty())
        used.emplace_back("probe", &settings.probe);
    if (settings.containment)
        used.emplace_back("sandbox", &settings.containment->program());
    for (const auto& [role, path] : used) {
        const std::optional<std::string> identity = program_identity(role, *path);
        if (!identity)
            return std::nullopt;
        programs += *identity;
    }
    // A plain scan reads no moduleinfo.json, and only the probe the snapshots.
    KeyedFiles files;
    files.moduleinfo = settings.moduleinfo != ModuleInfoMode::off;
    files.snapshots = !settings.probe.empty();
    return ModuleKeys(std::move(programs), files);
}

}  // namespace

CachedRun::CachedRun(const RunSettings& settings, std::vector<std::string> given, ScanCache* cache, RescanMode mode,
                     OutputFormat format, ScanCache::Warn warn)
    : settings_(settings), modules_(std::move(given)), cache_(cache), mode_(mode), format_(format),
      warn_(std::move(warn))
{
    const bool installed = modules_.empty();
    if (cache_) {
        kind_ = line_kind(!settings_.probe.empty(), settings_.moduleinfo, settings_.probe_parameters);
        module_keys_ = keys_of_run(settings_, kind_);
        // A path granted or not may change what a scan in the sandbox can do.
        const Containment* containment = settings_.containment;
        sandbox_setting_ = containment ? sandbox_setting(containment->expects_sandbox(), containment->reads())
                                       : sandbox_setting(false, {});
        // The installed modules are listed while the entries are read.
        // Without a thread to spare the listing waits for the reading.
        std::future<std::vector<std::string>> listed;
        if (installed)
            listed = std::async(std::launch::async | std::launch::deferred, installed_modules);
        read_entries(installed);
        if (installed)
            modules_ = listed.get();
    } else if (installed) {
        modules_ = installed_modules();
    }
    states_.resize(modules_.size());
    if (format_ == OutputFormat::table)
        rows_.resize(modules_.size());
    present_.resize(entries_.size());
}

// The entry answers when its key is the module's key now; a key is kept only
// when a new result is to be kept under it. A module that has no key (its
// path does not resolve) is scanned and not kept.
CachedRun::Check CachedRun::check(std::string_view path, const CacheEntry* entry,
                                  ModuleKeys::ResolvedFolders& folders, CacheKey& scratch) const
{
    Check check;
    // While the binary folder is as the entry saw it, its names are too.
    const std::string_view known = entry && !entry->damaged ? entry->folder() : std::string_view();
    if (!module_keys_ || !module_keys_->of(path, known, folders, &scratch))
        return check;
    check.answers = entry && entry_answers(*entry, scratch.bytes, mode_, sandbox_setting_);
    if (!check.answers)
        check.key = std::make_unique<CacheKey>(std::move(scratch));
    return check;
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
    check_modules();
    for (std::size_t index = 0; index < modules_.size(); ++index) {
        if (!answer_from_cache(index, progress))
            to_scan.push_back(index);
    }
    place_answered(output);
    return start_order(to_scan);
}

namespace {

// What one thread of the checks keeps from one module to the next.
struct CheckScratch
{
    ModuleKeys::ResolvedFolders folders;
    CacheKey key;
};

// Checks are made on a few threads, each taking neighbours in the list,
// whose folder it has open already: a thread holds two descriptors at most
// (its open folder, and a binary folder that it lists), and takes no more
// than the limit of open files leaves, less `reserved`.
constexpr std::size_t kChecksPerThread = 256, kNeighbours = 64;

std::size_t check_threads(std::size_t checks, long reserved)
{
    constexpr long kDescriptorsPerThread = 2;
    const long spare = open_file_limit() - open_descriptor_count() - reserved;
    return std::min<std::size_t>(threads_for(checks, kChecksPerThread),
                                 static_cast<std::size_t>(std::max(spare / kDescriptorsPerThread, 1L)));
}

// While the entries are read (and the installed modules listed), the checks
// leave those two a processor each: the reading is the run's longest step.
std::size_t early_check_threads(std::size_t checks, long reserved)
{
    return std::min(check_threads(checks, reserved), std::max<std::size_t>(processor_count(), 3) - 1);
}

}  // namespace

// The entries of the modules that the run may answer for (all of them for
// the installed modules, which are being listed meanwhile, else those of its
// paths) are checked on threads while the others are read: a warm run's
// checks are done when the reading is.
void CachedRun::read_entries(bool installed)
{
    // What the listing of the installed modules may hold open meanwhile.
    constexpr long kListingDescriptors = 16;
    std::unordered_set<std::string_view> given;
    if (!installed)
        given.insert(modules_.begin(), modules_.end());
    const CacheEntry* read = nullptr;
    std::optional<ParallelWork<CheckScratch>> checks;
    const auto check_entry = [&](CheckScratch& scratch, std::size_t number) {
        const CacheEntry& entry = read[number];
        if (installed || given.count(entry.path()) != 0)
            entry_checks_[number] = check(entry.path(), &entry, scratch.folders, scratch.key);
    };
    const bool complete = cache_->read_entries(
        &entries_,
        [&](const CacheEntry* entries, std::size_t begin, std::size_t end, std::size_t count) {
            if (!checks) {
                read = entries;
                entry_checks_.resize(count);
                checks.emplace(early_check_threads(count, installed ? kListingDescriptors : 0), kNeighbours, check_entry);
            }
            checks->add(begin, end);
        },
        kind_);
    if (checks)
        checks->finish();
    if (!complete) {
        entries_.clear();
        entry_checks_.clear();
    }
}

void CachedRun::check_modules()
{
    // A path is in the table once.
    std::unordered_map<std::string_view, std::size_t> by_path;
    by_path.reserve(entries_.size());
    for (std::size_t number = 0; number < entries_.size(); ++number)
        by_path.emplace(entries_[number].path(), number);
    // A module takes the check of its entry, made while it was read; the
    // others (no entry, or a path given twice) are checked now.
    std::vector<std::size_t> unchecked;
    for (std::size_t index = 0; index < modules_.size(); ++index) {
        Module& module = states_[index];
        const auto found = by_path.find(modules_[index]);
        if (found != by_path.end()) {
            module.kept = &entries_[found->second];
            if (std::optional<Check>& made = entry_checks_[found->second]) {
                module.check = std::move(*made);
                made.reset();
                continue;
            }
        }
        unchecked.push_back(index);
    }
    ParallelWork<CheckScratch> checks(check_threads(unchecked.size(), 0), kNeighbours,
                                      [&](CheckScratch& scratch, std::size_t number) {
                                          Module& module = states_[unchecked[number]];
                                          module.check = check(modules_[unchecked[number]], module.kept,
                                                               scratch.folders, scratch.key);
                                      });
    checks.add(0, unchecked.size());
    checks.finish();
}

bool CachedRun::answer_from_cache(std::size_t index, Progress& progress)
{
    const Module& module = states_[index];
    const CacheEntry* entry = module.kept;
    const Check& check = module.check;
    // An entry that answers was made under this canonical path.
    if (entry && (check.answers || (check.key && check.key->canonical_path == entry->canonical_path())))
        present_[static_cast<std::size_t>(entry - entries_.data())] = true;
    if (!check.answers) {
        if (entry && entry->damaged)
            warn_("cache entry for '" + modules_[index] + "' is damaged; scanning it again");
        return false;
    }
    if (format_ == OutputFormat::table)
        rows_[index] = TableRow{modules_[index], entry->status, entry->audio_classes, seconds_of(entry->microseconds),
                                true, table_detail(entry->unclosed_line()), table_description(entry->unclosed_line())};
    progress.answered_from_cache(index, entry->status, entry->sandboxed, entry->unclosed_line());
    return true;
}

// The lines of neighbours go out as one text, made at its size.
void CachedRun::place_answered(OrderedOutput& output) const
{
    for (std::size_t first = 0; first < modules_.size();) {
        if (!states_[first].check.answers) {
            ++first;
            continue;
        }
        std::size_t end = first;
        std::size_t size = 0;
        for (; end < modules_.size() && states_[end].check.answers; ++end)
            size += states_[end].kept->unclosed_line().size() + kMoreSize + kLineEndSize;
        std::string text;
        std::string more;  // one line's, reused
        if (format_ != OutputFormat::table)
            text.reserve(size);
        for (end = first; end < modules_.size() && states_[end].check.answers; ++end) {
            if (format_ == OutputFormat::table)
                continue;
            more.clear();
            append_more(more, end, states_[end].kept->key());
            append_result_line(text, states_[end].kept->unclosed_line(), true, more);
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
    std::string more;
    append_more(more, index, module.check.key ? std::string_view(module.check.key->bytes) : std::string_view());
    if (cache_ && module.check.key) {
        CacheKey& key = *module.check.key;
        CacheEntry::Texts texts;
        texts.path = modules_[index];
        texts.kind = kind_;
        texts.key = key.bytes;
        texts.canonical_path = key.canonical_path;
        texts.folder = key.folder;
        texts.unclosed_line = line.open_object;
        texts.setting = sandbox_setting_;
        texts.description_end = settings_.probe.empty() ? std::string_view() : description_end_of(line.open_object);
        CacheEntry entry(texts);
        entry.status = line.status;
        entry.audio_classes = line.audio_classes;
        entry.microseconds = took.count();
        entry.timeouts = timeouts_in_a_row(module.kept, entry.key(), timed_out(line.status, entry.description_end()));
        entry.sandboxed = line.sandboxed;
        entry.own_setting_only = answers_own_setting_only(line.status, line.refused, !settings_.probe.empty());
        module.check.key.reset();
        made_.push_back(std::move(entry));
    }
    if (format_ != OutputFormat::table)
        return result_line(line.open_object, false, more);
    rows_[index] = TableRow{modules_[index], line.status, line.audio_classes, seconds_of(took.count()), false,
                            table_detail(line.open_object), table_description(line.open_object)};
    return std::string();
}

void CachedRun::append_more(std::string& text, std::size_t index, std::string_view key) const
{
    append_fingerprint_member(text, key);
    if (format_ == OutputFormat::json_lines_streamed) {
        text += ",\"index\":";
        text += std::to_string(index);
    }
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
            others.push_back(entries_[number].canonical_path());
    }
    cache_->drop_gone(others);
}

std::string CachedRun::table(bool colour, const DuplicateUids& duplicates) const
{
    std::vector<TableRow> rows;
    for (std::size_t index = 0; index < rows_.size(); ++index) {
        if (!rows_[index])
            continue;
        rows.push_back(*rows_[index]);
        rows.back().duplicate_uid = duplicates.offers_duplicate(index);
    }
    return format_table(rows, colour);
}

}  // namespace scan_all
