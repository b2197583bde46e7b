// SPDX-License-Identifier: GPL-3.0-or-later
// The results of earlier runs, kept in one SQLite database in WAL mode: each
// batch of results is one transaction, committed to disk when store()
// returns, so a run that is killed keeps what it finished and two runs can
// share it.
#pragma once

#include "scan_all/result/scan_outcome.h"

#include <array>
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
// back. Its texts are held back to back in one block: a warm run reads
// thousands of entries, and each costs one allocation.
class CacheEntry
{
public:
    struct Texts
    {
        std::string_view path;            // the module path as given: the report and the diagnostics quote it
        std::string_view kind;            // the kind of line of the run that scanned it (line_kind)
        std::string_view key;             // CacheKey::bytes when the module was scanned
        std::string_view canonical_path;  // CacheKey::canonical_path then
        std::string_view folder;          // CacheKey::folder then
        std::string_view unclosed_line;   // the line as the scan printed it, up to its "cached" member
        std::string_view setting;         // the sandbox setting of the run that scanned it (cache_policy.h)
        std::string_view description_end; // of a described line; empty for a plain one
    };

    CacheEntry() = default;
    explicit CacheEntry(const Texts& texts);

    std::string_view path() const noexcept { return text(0); }
    std::string_view kind() const noexcept { return text(1); }
    std::string_view key() const noexcept { return text(2); }
    std::string_view canonical_path() const noexcept { return text(3); }
    std::string_view folder() const noexcept { return text(4); }
    std::string_view unclosed_line() const noexcept { return text(5); }
    std::string_view setting() const noexcept { return text(6); }
    std::string_view description_end() const noexcept { return text(7); }

    ScanStatus status = ScanStatus::failed;
    std::size_t audio_classes = 0;
    std::int64_t microseconds = 0;  // how long the scan took
    int timeouts = 0;               // time-outs in a row under this key
    bool sandboxed = false;         // the scan ran in the whole scan sandbox (its line's "sandbox")
    bool own_setting_only = false;  // answers only runs of its sandbox setting (cache_policy.h)
    bool damaged = false;           // read back and failed its check: nothing of it is used

private:
    static constexpr std::size_t kTexts = 8;

    // Each text runs from the end of the one before it to its own end.
    std::string_view text(std::size_t number) const noexcept
    {
        const std::size_t begin = number == 0 ? 0 : ends_[number - 1];
        return std::string_view(block_).substr(begin, ends_[number] - begin);
    }

    std::string block_;
    std::array<std::size_t, kTexts> ends_{};
};

class ScanCache
{
public:
    // One line, without "plugin_scan_all: " and newline, about something the
    // run goes on without (a damaged entry or file).
    using Warn = std::function<void(const std::string&)>;

    // Opens the cache in `dir`, creating the folder and the database when
    // missing. One that exists and can be read but not written is read, and
    // nothing is kept in it, after one warning. A file that is not a database of this format (or has not its
    // entries table) is set aside (renamed with ".damaged" added) after one
    // warning, and a new one made. Nothing, and one line in `*error`, when
    // the folder or the database cannot be written, or is not to be trusted:
    // the database a symbolic link, or either of them writable by anyone but
    // this user or root.
    static std::unique_ptr<ScanCache> open(const std::string& dir, Warn warn, std::string* error);

    ScanCache(const ScanCache&) = delete;
    ScanCache& operator=(const ScanCache&) = delete;
    ~ScanCache();

    // Every entry of the kind of line `kind` (line_kind), or of every kind
    // when unset, each checked for damage, from one read transaction. When
    // reading fails, none: a damaged file is set aside and started afresh as
    // in open(); otherwise the run keeps no more results.
    std::vector<CacheEntry> entries(std::optional<std::string_view> kind = std::nullopt);

    // Told of each run of entries read, while the others are being read:
    // entries [begin, end) of the `count` that `entries` will hold.
    using EntriesRead =
        std::function<void(const CacheEntry* entries, std::size_t begin, std::size_t end, std::size_t count)>;

    // As entries(kind), into `*into`, whose storage does not move while it
    // is filled, and telling `told` of the entries as they come, in the
    // order of their paths' bytes. When reading fails, false, and `*into`
    // keeps what was read until the caller, once nothing uses it, empties it.
    bool read_entries(std::vector<CacheEntry>* into, const EntriesRead& told,
                      std::optional<std::string_view> kind = std::nullopt);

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
    // one. When that fails, one warning and nothing.
    std::optional<std::size_t> forget(const std::vector<std::string>& paths);

private:
    struct DatabaseCloser
    {
        void operator()(sqlite3* db) const noexcept;
    };
    using Database = std::unique_ptr<sqlite3, DatabaseCloser>;

    ScanCache(std::string file, Warn warn);
    // SQLITE_OK; else a SQLite result code, with the message in `*error`.
    int connect(std::string* error);
    int try_connect(std::string* error);
    // Opens the database only to read it, for a cache that cannot be
    // written; SQLITE_OK, or a result code with the message in `*error`.
    int connect_read_only(std::string* error);
    int use_wal(std::string* error);
    int make_or_check_table(std::string* error);
    int start_afresh(const std::string& why, std::string* error);
    void failed(int code, const std::string& why);
    void disable(const std::string& why);
    // Runs `write` in one transaction; false after disable() when it failed.
    bool in_transaction(const std::function<bool()>& write);

    std::string file_;
    Warn warn_;
    Database db_;
    bool usable_ = true;
    bool read_only_ = false;  // read, and nothing kept
};

}  // namespace scan_all
