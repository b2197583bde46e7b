// SPDX-License-Identifier: GPL-3.0-or-later
// One run of plugin_scan_all over its list, with or without a cache: the
// modules that the cache answers for get their lines from it, the others are
// scanned, the longest first where the cache knows how long they took, and
// the new results are kept, all that ended together in one commit, before
// their lines are printed.
#pragma once

#include "scan_all/cache/cache_key.h"
#include "scan_all/cache/rescan_mode.h"
#include "scan_all/cache/scan_cache.h"
#include "scan_all/output/duplicate_uids.h"
#include "scan_all/output/output_format.h"
#include "scan_all/output/table_format.h"
#include "scan_all/run/scan_run.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace scan_all {

struct RunningModule;

class CachedRun
{
public:
    // A run over `given`, or over the installed modules when it is empty. `cache` may be null (nothing is
    // looked up or kept); it must outlive the run. With `problems_only`, only the lines and rows of
    // problem modules (output/problems.h) are printed; every result is kept all the same.
    CachedRun(const RunSettings& settings, std::vector<std::string> given, ScanCache* cache, RescanMode mode,
              OutputFormat format, ScanCache::Warn warn, bool problems_only = false);

    // Places one line per module into `output` (for the table format, empty
    // lines: the table comes from table()).
    RunEnd run(OrderedOutput& output, Progress& progress);

    // Drops the cache's entries of bundles that are gone (those of this run
    // are known to be there). Only with a cache.
    void drop_gone() const;

    // The table of every module that has its result, once run() returned,
    // those that offer a uid of `duplicates` marked, and a row for each of
    // `interrupted`; with `colour` and `columns`, for a terminal (format_table).
    std::string table(bool colour, std::size_t columns, const DuplicateUids& duplicates,
                      const std::vector<RunningModule>& interrupted) const;

    const std::vector<std::string>& modules() const noexcept { return modules_; }

private:
    // A module's entry checked against the module's files now.
    struct Check
    {
        bool answers = false;           // the entry answers for the module: its line comes from the cache
        std::optional<CacheKey> key;    // otherwise the module's key now, until its new result is kept; unset: none
    };
    // What the run knows of one module of its list.
    struct Module
    {
        const CacheEntry* kept = nullptr;  // its entry in the cache, or null
        Check check;
    };
    Check check(std::string_view path, const CacheEntry* entry, ModuleKeys::ResolvedFolders& folders) const;

    // The modules to scan, in the order to start them; the lines of the
    // others placed.
    std::vector<std::size_t> plan(OrderedOutput& output, Progress& progress);
    // Gives each module its entry, and its check.
    void check_modules();
    // Whether the cache answers for module `index`; if so, its row and its
    // count in the progress, else a warning for a damaged entry.
    bool answer_from_cache(std::size_t index, Progress& progress);
    void place_answered(OrderedOutput& output) const;
    // `to_scan` in the order to start them: those the cache has no time for
    // first, then the longest first.
    std::vector<std::size_t> start_order(const std::vector<std::size_t>& to_scan) const;

    std::string finished(std::size_t index, const ModuleLine& line, std::chrono::microseconds took);
    // Appends to `text` the members that module `index`'s line has before
    // "cached": the fingerprint of `key` (none when empty) and, where the
    // lines are streamed, its "index".
    void append_more(std::string& text, std::size_t index, std::string_view key) const;
    // Keeps the results made since the last call.
    void keep_made();

    const RunSettings& settings_;
    std::vector<std::string> modules_;
    std::vector<Module> states_;                // one for each of modules_
    std::vector<std::optional<TableRow>> rows_;  // one for each of modules_, for the table format only
    ScanCache* cache_;
    RescanMode mode_;
    OutputFormat format_;
    ScanCache::Warn warn_;
    bool problems_only_;
    std::string kind_;                          // of this run's lines (line_kind); only with a cache
    std::optional<ModuleKeys> module_keys_;     // unset: a program cannot be read
    std::string sandbox_setting_;               // this run's (cache_policy.h)
    std::vector<CacheEntry> entries_;           // the cache's of kind_, as the run began
    std::vector<bool> present_;                 // per entry: its bundle is one of this run's
    std::vector<CacheEntry> made_;              // not yet kept
};

}  // namespace scan_all
