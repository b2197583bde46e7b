// SPDX-License-Identifier: GPL-3.0-or-later
// One run of plugin_scan_all over its list, with or without a cache: the
// modules that the cache answers for get their lines from it, the others are
// scanned, the longest first where the cache knows how long they took, and
// the new results are kept, all that ended together in one commit, before
// their lines are printed.
#pragma once

#include "cache_key.h"
#include "cache_policy.h"
#include "options.h"
#include "scan_cache.h"
#include "scan_run.h"
#include "table_format.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace scan_all {

class CachedRun
{
public:
    // `cache` may be null (nothing is looked up or kept); it must outlive
    // the run. `kept` is what the cache held when the run began.
    CachedRun(const RunSettings& settings, std::vector<std::string> modules, ScanCache* cache, KeptEntries kept,
              RescanMode mode, OutputFormat format, ScanCache::Warn warn);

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
    std::string emit(std::size_t index, std::string_view members, TableRow row);

    const RunSettings& settings_;
    std::vector<std::string> modules_;
    ScanCache* cache_;
    RescanMode mode_;
    OutputFormat format_;
    ScanCache::Warn warn_;
    KeptEntries entries_;
    std::vector<const KeptEntry*> kept_;         // per module: its entry in entries_, or null
    std::vector<std::optional<CacheKey>> keys_;  // per module scanned; unset: not kept
    std::vector<bool> present_;                  // per entry: its bundle is one of this run's
    std::vector<std::optional<TableRow>> rows_;
    std::vector<std::pair<std::string, CacheEntry>> made_;  // (path, entry) not yet kept
};

}  // namespace scan_all
