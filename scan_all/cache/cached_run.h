// SPDX-License-Identifier: GPL-3.0-or-later
// One run of plugin_scan_all over its list, with or without a cache: the
// modules that the cache answers for get their lines from it, the others are
// scanned, the longest first where the cache knows how long they took, and
// the new results are kept, all that ended together in one commit, before
// their lines are printed.
#pragma once

#include "scan_all/cache/cache_key.h"
#include "scan_all/cache/cache_policy.h"
#include "scan_all/cache/checked_entries.h"
#include "scan_all/options.h"
#include "scan_all/cache/scan_cache.h"
#include "scan_all/run/scan_run.h"
#include "scan_all/output/table_format.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace scan_all {

class CachedRun
{
public:
    // A run over `given`, or over the installed modules when it is empty
    // (listed while the cache is read). `cache` may be null (nothing is
    // looked up or kept); it must outlive the run.
    CachedRun(const RunSettings& settings, std::vector<std::string> given, ScanCache* cache, RescanMode mode,
              OutputFormat format, ScanCache::Warn warn);

    // Places one line per module into `output` (for the table format, empty
    // lines: the table comes from table()).
    RunEnd run(OrderedOutput& output, Progress& progress);

    // Drops the cache's entries of bundles that are gone (those of this run
    // are known to be there). Only with a cache.
    void drop_gone() const;

    // The table of every module that has its result, once run() returned.
    std::string table() const;

    const std::vector<std::string>& modules() const noexcept { return modules_; }

private:
    // The modules to scan, in the order to start them.
    std::vector<std::size_t> plan(OrderedOutput& output, Progress& progress);
    std::string finished(std::size_t index, const ModuleLine& line, std::chrono::microseconds took);
    // Keeps the results made since the last call.
    void keep_made();
    // The line of module `index`, just scanned, or its row of the table
    // (and an empty line).
    std::string emit(std::size_t index, std::string_view members, ScanStatus status, std::size_t audio_classes,
                     std::int64_t microseconds);
    // Places the lines of the modules that the cache answered for.
    void place_answered(const std::vector<char>& answered, OrderedOutput& output) const;

    const RunSettings& settings_;
    std::vector<std::string> modules_;
    ScanCache* cache_;
    RescanMode mode_;
    OutputFormat format_;
    ScanCache::Warn warn_;
    std::optional<ModuleKeys> module_keys_;      // unset: the scanner cannot be looked at
    CheckedEntries entries_;
    std::vector<const KeptEntry*> kept_;         // per module: its entry, or null
    std::vector<std::unique_ptr<CacheKey>> keys_;  // per module scanned; null: not kept
    std::vector<bool> present_;                  // per entry of entries_: its bundle is one of this run's
    std::vector<std::optional<TableRow>> rows_;  // per module, for the table format only
    std::vector<std::pair<std::string, CacheEntry>> made_;  // (path, entry) not yet kept
};

}  // namespace scan_all
