// SPDX-License-Identifier: GPL-3.0-or-later
// The results of earlier runs, kept in one SQLite database in WAL mode: each
// batch of results is one transaction, committed to disk when store()
// returns, so a run that is killed keeps what it finished and two runs can
// share it.
#pragma once

#include "scan_outcome.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

struct sqlite3;

namespace scan_all {

class SqliteLibrary;

struct CacheEntry
{
    std::string key;                // CacheKey::bytes when the module was scanned
    std::string canonical_path;     // CacheKey::canonical_path then
    std::string folder;             // CacheKey::folder then
    std::string members;            // the line as the scan printed it, without its closing "}"
    ScanStatus status = ScanStatus::failed;
    std::size_t audio_classes = 0;
    std::int64_t microseconds = 0;  // how long the scan took
    int timeouts = 0;               // time-outs in a row under this key
    bool damaged = false;           // failed its check: nothing of it is used
};

class ScanCache
{
public:
    // One line, without "plugin_scan_all: " and newline, about something the
    // run goes on without (a damaged entry or file).
    using Warn = std::function<void(const std::string&)>;

    // Opens the cache in `dir`, creating the folder and the database when
    // missing. A file that is not a database of this format is set aside
    // (renamed with ".damaged" added) after one warning, and a new one made.
    // Nothing, and one line in `*error`, when the folder or the database
    // cannot be written.
    static std::unique_ptr<ScanCache> open(const std::string& dir, Warn warn, std::string* error);

    ScanCache(const ScanCache&) = delete;
    ScanCache& operator=(const ScanCache&) = delete;
    ~ScanCache();

    // Every entry, by module path as given. A file found damaged here is set
    // aside and started afresh as in open(), and then nothing is returned.
    std::unordered_map<std::string, CacheEntry> entries();

    // Replaces the entries of the paths given, in one transaction committed
    // to disk on return. When that fails, one warning, and the rest of the
    // run keeps nothing more.
    void store(const std::vector<std::pair<std::string, CacheEntry>>& entries);

    // Drops those of `entries` (as entries() gave them) whose bundle, by its
    // resolved path, is gone; those in `present` are known to be there.
    void drop_gone(const std::unordered_map<std::string, CacheEntry>& entries,
                   const std::unordered_set<std::string>& present);

    const std::string& file() const noexcept { return file_; }

private:
    ScanCache(std::string file, Warn warn, std::unique_ptr<const SqliteLibrary> sqlite);
    // 0 on success; else a SQLite result code, with the message in `*error`.
    int connect(std::string* error);
    int try_connect(std::string* error);
    int start_afresh(const std::string& why, std::string* error);
    void disable(const std::string& why);

    struct DatabaseCloser
    {
        const SqliteLibrary* sqlite;
        void operator()(sqlite3* db) const noexcept;
    };

    std::string file_;
    Warn warn_;
    std::unique_ptr<const SqliteLibrary> sqlite_;  // outlives db_
    std::unique_ptr<sqlite3, DatabaseCloser> db_;
    bool usable_ = true;
};

}  // namespace scan_all
