// SPDX-License-Identifier: GPL-3.0-or-later
#include "scan_all/cache/cached_run.h"

#include "scan_all/cache/cache_answers.h"
#include "scan_all/cache/cache_policy.h"
#include "scan_all/error.h"
#include "scan_all/output/ordered_output.h"
#include "scan_all/output/problems.h"
#include "scan_all/output/progress.h"
#include "scan_all/process/containment.h"
#include "scan_all/result/result_line.h"
#include "scan_all/run/descriptor_budget.h"
#include "scan_all/run/parallel_work.h"
#include <vst3_gui/vst3_gui.hpp>

#include <algorithm>
#include <utility>
#include <unordered_map>

#ifndef PLUGIN_SCAN_ALL_VERSION
#define PLUGIN_SCAN_ALL_VERSION "unknown"
#endif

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
    try {
        for (const auto& [role, path] : used)
            programs += program_identity(role, *path);
    } catch (const Error&) {
        return std::nullopt;
    }
    // A plain scan reads no moduleinfo.json, and only the probe the snapshots.
    KeyedFiles files;
    files.moduleinfo = settings.moduleinfo != ModuleInfoMode::off;
    files.snapshots = !settings.probe.empty();
    return ModuleKeys(std::move(programs), files);
}

}  // namespace

CachedRun::CachedRun(const RunSettings& settings, std::vector<std::string> given, ScanCache* cache, RescanMode mode,
                     OutputFormat format, ScanCache::Warn warn, bool problems_only)
    : settings_(settings), modules_(std::move(given)), cache_(cache), mode_(mode), format_(format),
      warn_(std::move(warn)), problems_only_(problems_only)
{
    if (cache_) {
        kind_ = line_kind(!settings_.probe.empty(), settings_.moduleinfo, settings_.probe_parameters);
        module_keys_ = keys_of_run(settings_, kind_);
        // A path granted or not may change what a scan in the sandbox can do.
        const Containment* containment = settings_.containment;
        sandbox_setting_ = containment ? sandbox_setting(containment->expects_sandbox(), containment->reads())
                                       : sandbox_setting(false, {});
        entries_ = cache_->entries(kind_);
    }
    if (modules_.empty())
        modules_ = installed_modules();
    states_.resize(modules_.size());
    if (format_ == OutputFormat::table)
        rows_.resize(modules_.size());
    present_.resize(entries_.size());
}

// The entry answers when its key is the module's key now; a key is kept only
// when a new result is to be kept under it. A module that has no key (its
// path does not resolve) is scanned and not kept.
CachedRun::Check CachedRun::check(std::string_view path, const CacheEntry* entry,
                                  ModuleKeys::ResolvedFolders& folders) const
{
    Check check;
    if (!module_keys_)
        return check;
    // While the binary folder is as the entry saw it, its names are too.
    const std::string_view known = entry && !entry->damaged ? std::string_view(entry->folder) : std::string_view();
    std::optional<CacheKey> key;
    try {
        key = module_keys_->of(path, known, folders);
    } catch (const Error&) {
        return check;  // its key is not known for want of descriptors
    }
    if (!key)
        return check;
    check.answers = entry && entry_answers(*entry, key->bytes, mode_, sandbox_setting_);
    if (!check.answers)
        check.key = std::move(key);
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

// A check takes three system calls or more (the bundle, its binary folder,
// each file in it): a warm run over ten thousand modules spends most of its
// time in them, and takes them on a few threads once the cache is read
// (docs/performance.md has the figures), each taking neighbours in the
// list, whose folder it has open already. A thread holds two descriptors at
// most (its open folder, and a binary folder that it lists), and takes no
// more than the limit of open files leaves.
constexpr std::size_t kChecksPerThread = 256, kNeighbours = 64;

std::size_t check_threads(std::size_t checks)
{
    constexpr long kDescriptorsPerThread = 2;
    const long spare = open_file_limit() - open_descriptor_count();
    return std::min<std::size_t>(threads_for(checks, kChecksPerThread),
                                 static_cast<std::size_t>(std::max(spare / kDescriptorsPerThread, 1L)));
}

}  // namespace

void CachedRun::check_modules()
{
    // A path is in the table once.
    std::unordered_map<std::string_view, const CacheEntry*> by_path;
    for (const CacheEntry& entry : entries_)
        by_path.emplace(entry.path, &entry);
    for (std::size_t index = 0; index < modules_.size(); ++index) {
        if (const auto found = by_path.find(modules_[index]); found != by_path.end())
            states_[index].kept = found->second;
    }
    // In list order: the modules of one folder come together, and the
    // folder is resolved and opened once for them.
    ParallelWork<ModuleKeys::ResolvedFolders> checks(
        check_threads(modules_.size()), kNeighbours, [this](ModuleKeys::ResolvedFolders& folders, std::size_t index) {
            states_[index].check = check(modules_[index], states_[index].kept, folders);
        });
    checks.add(0, modules_.size());
    checks.finish();
}

bool CachedRun::answer_from_cache(std::size_t index, Progress& progress)
{
    const Module& module = states_[index];
    const CacheEntry* entry = module.kept;
    const Check& check = module.check;
    // An entry that answers was made under this canonical path.
    if (entry && (check.answers || (check.key && check.key->canonical_path == entry->canonical_path)))
        present_[static_cast<std::size_t>(entry - entries_.data())] = true;
    if (!check.answers) {
        if (entry && entry->damaged)
            warn_("cache entry for '" + modules_[index] + "' is damaged; scanning it again");
        return false;
    }
    if (format_ == OutputFormat::table)
        rows_[index] = TableRow{modules_[index], entry->status, entry->audio_classes, seconds_of(entry->microseconds),
                                true, table_detail(entry->unclosed_line), table_description(entry->unclosed_line)};
    progress.answered_from_cache(index, entry->status, entry->sandboxed, entry->unclosed_line);
    return true;
}

// The table format's lines are empty: the table comes from table().
void CachedRun::place_answered(OrderedOutput& output) const
{
    std::string more;  // one line's, reused
    for (std::size_t index = 0; index < modules_.size(); ++index) {
        if (!states_[index].check.answers)
            continue;
        std::string line;
        if (format_ != OutputFormat::table && (!problems_only_ || is_problem(states_[index].kept->status))) {
            more.clear();
            append_more(more, index, states_[index].kept->key);
            line = result_line(states_[index].kept->unclosed_line, true, more);
        }
        output.place(index, std::move(line));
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
        CacheEntry entry;
        entry.path = modules_[index];
        entry.kind = kind_;
        entry.key = std::move(key.bytes);
        entry.canonical_path = std::move(key.canonical_path);
        entry.folder = std::move(key.folder);
        entry.unclosed_line = line.open_object;
        entry.setting = sandbox_setting_;
        if (!settings_.probe.empty())
            entry.description_end = description_end_of(line.open_object);
        entry.status = line.status;
        entry.audio_classes = line.audio_classes;
        entry.microseconds = took.count();
        entry.timeouts = timeouts_in_a_row(module.kept, entry.key, timed_out(line.status, entry.description_end));
        entry.sandboxed = line.sandboxed;
        entry.own_setting_only = answers_own_setting_only(line.status, line.refused, !settings_.probe.empty());
        module.check.key.reset();
        made_.push_back(std::move(entry));
    }
    if (format_ != OutputFormat::table)
        return problems_only_ && !is_problem(line.status) ? std::string() : result_line(line.open_object, false, more);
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
            others.push_back(entries_[number].canonical_path);
    }
    cache_->drop_gone(others);
}

std::string CachedRun::table(bool colour, std::size_t columns, const DuplicateUids& duplicates,
                             const std::vector<RunningModule>& interrupted) const
{
    std::vector<TableRow> rows;
    for (std::size_t index = 0; index < rows_.size(); ++index) {
        if (!rows_[index] || (problems_only_ && !is_problem(rows_[index]->status)))
            continue;
        rows.push_back(*rows_[index]);
        rows.back().duplicate_uid = duplicates.offers_duplicate(index);
    }
    for (const RunningModule& module : interrupted)
        rows.push_back(interrupted_row(modules_[module.index], module.seconds));
    return format_table(rows, colour, columns);
}

}  // namespace scan_all
