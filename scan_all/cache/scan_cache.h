// SPDX-License-Identifier: GPL-3.0-or-later
// The results of earlier runs, kept in one SQLite database in WAL mode: each
// batch of results is one transaction, committed to disk when store()
// returns, so a run that is killed keeps what it finished and two runs can
// share it.
#pragma once

#include "scan_all/error.h"
#include "scan_all/result/scan_status.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;

namespace scan_all {

// One module's kept result: what store() keeps, and what entries() reads
// back.
struct CacheEntry
{
    std::string path;            // the module path as given: the report and the diagnostics quote it
    std::string kind;            // the kind of line of the run that scanned it (line_kind)
    std::string key;             // CacheKey::bytes when the module was scanned
    std::string canonical_path;  // CacheKey::canonical_path then
    std::string folder;          // CacheKey::folder then
    std::string unclosed_line;   // the line as the scan printed it, up to its "cached" member
    std::string setting;         // the sandbox setting of the run that scanned it (cache_policy.h)
    std::string description_end; // of a described line; empty for a plain one
    ScanStatus status = ScanStatus::failed;
    std::size_t audio_classes = 0;
    std::int64_t microseconds = 0;  // how long the scan took
    int timeouts = 0;               // time-outs in a row under this key
    bool sandboxed = false;         // the scan ran in the whole scan sandbox (its line's "sandbox")
    bool own_setting_only = false;  // answers only runs of its sandbox setting (cache_policy.h)
    bool damaged = false;           // read back and failed its check: nothing of it is used
};

// A failure of SQLite's, or of the database file's, by SQLite's result code
// (scan_cache.cpp); it never leaves ScanCache.
class DatabaseError;

class ScanCache
{
public:
    // One line, without "plugin_scan_all: " and newline, about something the
    // run goes on without (a damaged entry or file).
    using Warn = std::function<void(const std::string&)>;

    // Opens the cache in `dir`, creating the folder and the database when
    // missing. One that exists and can be read but not written is read, and
    // nothing is kept in it, after one warning. A file that is not a database
    // of this format (or has not its entries table) is set aside (renamed
    // with ".damaged" added) after one warning, and a new one made. Throws
    // Error when the folder or the database cannot be written, or is not to
    // be trusted: the database a symbolic link, or either of them writable by
    // anyone but this user or root.
    static std::unique_ptr<ScanCache> open(const std::string& dir, Warn warn);

    ScanCache(const ScanCache&) = delete;
    ScanCache& operator=(const ScanCache&) = delete;
    ~ScanCache();

    // Every entry of the kind of line `kind` (line_kind), or of every kind
    // when unset, in the order of their paths' bytes, each checked for
    // damage, from one read transaction. When reading fails, none: a damaged
    // file is set aside and started afresh as in open(); otherwise the run
    // keeps no more results.
    std::vector<CacheEntry> entries(std::optional<std::string_view> kind = std::nullopt);

    // Replaces the entries of the same paths and kinds, in one transaction
    // committed to disk on return. When that fails, one warning, and the
    // rest of the run keeps nothing more.
    void store(const std::vector<CacheEntry>& entries);

    // Drops the entries, of every kind, of those of `bundles` (resolved
    // paths) that are gone.
    void drop_gone(const std::vector<std::string_view>& bundles);

    // Closes the database after one warning that says `why`: the rest of the
    // run keeps nothing more.
    void stop_keeping(const std::string& why);

    // Drops the entries, of every kind, of `paths` (as the runs that kept
    // them were given them), in one transaction; how many of the paths had
    // one. Throws Error when that fails, or the cache can only be read.
    std::size_t forget(const std::vector<std::string>& paths);

private:
    struct DatabaseCloser
    {
        void operator()(sqlite3* db) const noexcept;
    };
    using Database = std::unique_ptr<sqlite3, DatabaseCloser>;

    ScanCache(std::string file, Warn warn);
    // Each throws DatabaseError.
    void connect();
    void try_connect();
    // Opens the database only to read it, for a cache that cannot be written.
    void connect_read_only();
    void use_wal();
    void make_or_check_table();
    void start_afresh(const std::string& why);
    // A read or write that failed: a damaged file is started afresh, else
    // nothing more is kept.
    void failed(const DatabaseError& error);
    void disable(const std::string& why);
    // The words of the warning that nothing more is kept.
    std::string keeps_no_more(const std::string& why) const;
    // Runs `write` in one transaction, rolled back when it throws.
    void in_transaction(const std::function<void()>& write);

    std::string file_;
    Warn warn_;
    Database db_;
    bool usable_ = true;
    bool read_only_ = false;  // read, and nothing kept
};

}  // namespace scan_all
