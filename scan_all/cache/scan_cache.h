// SPDX-License-Identifier: GPL-3.0-or-later
// The results of earlier runs, kept in one SQLite database in WAL mode: each
// batch of results is one transaction, committed to disk when store()
// returns, so a run that is killed keeps what it finished and two runs can
// share it.
#pragma once

#include "scan_all/result/scan_outcome.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace scan_all {

class SqliteLibrary;

// What store() keeps of one module's scan.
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
};

// An entry as a run read it back: the fields of a CacheEntry, their bytes
// held by the KeptEntries that read them.
struct KeptEntry
{
    std::string_view path;          // the module path as given
    std::string_view key;
    std::string_view canonical_path;
    std::string_view folder;
    std::string_view members;
    ScanStatus status = ScanStatus::failed;
    std::size_t audio_classes = 0;
    std::int64_t microseconds = 0;
    int timeouts = 0;
    bool damaged = false;           // failed its check: nothing of it is used
};

// Entries as one reader read them. Their bytes lie in a few large blocks:
// a warm run over thousands of modules reads them without an allocation per
// field, and moving this moves no byte.
class KeptEntries
{
public:
    KeptEntries() = default;
    KeptEntries(KeptEntries&&) noexcept = default;
    KeptEntries& operator=(KeptEntries&&) noexcept = default;

    const std::vector<KeptEntry>& all() const noexcept { return entries_; }

private:
    friend class CacheReader;
    // A copy of `bytes` that stays where it is for as long as this lives.
    std::string_view keep(const void* bytes, std::size_t size);

    std::vector<std::unique_ptr<char[]>> blocks_;
    char* free_ = nullptr;  // the unused end of the last block
    std::size_t left_ = 0;
    std::vector<KeptEntry> entries_;
};

// Reads entries on a connection of its own: a few threads, each with its
// reader, read the cache at once.
class CacheReader
{
public:
    CacheReader(const CacheReader&) = delete;
    CacheReader& operator=(const CacheReader&) = delete;
    ~CacheReader();

    // Adds to `into` the entries whose row ids lie in [first, last], each
    // checked for damage. SQLITE_OK, or a SQLite result code with the
    // message in `*error`.
    int read(std::int64_t first, std::int64_t last, KeptEntries& into, std::string* error);

private:
    friend class ScanCache;
    CacheReader(const SqliteLibrary& sqlite, sqlite3* db) noexcept : sqlite_(sqlite), db_(db) {}

    const SqliteLibrary& sqlite_;
    sqlite3* db_;                          // closed with this
    sqlite3_stmt* select_ = nullptr;      // finalized with this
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

    // The row ids of the entries lie in [first, last] (first > last: none).
    std::pair<std::int64_t, std::int64_t> row_ids();

    // A reader for another thread; null, with one line in `*error`, when
    // the cache cannot be opened again.
    std::unique_ptr<CacheReader> reader(std::string* error) const;

    // A reader failed with `code`: a damaged file is set aside and started
    // afresh as in open(); otherwise the run keeps nothing more.
    void reading_failed(int code, const std::string& error);

    // Replaces the entries of the paths given, in one transaction committed
    // to disk on return. When that fails, one warning, and the rest of the
    // run keeps nothing more.
    void store(const std::vector<std::pair<std::string, CacheEntry>>& entries);

    // Drops the entries of those of `bundles` (resolved paths) that are gone.
    void drop_gone(const std::vector<std::string_view>& bundles);

    // Whether results can still be kept (and entries read).
    bool usable() const noexcept { return usable_; }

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
