// SPDX-License-Identifier: GPL-3.0-or-later
#include "scan_all/cache/scan_cache.h"

#include "io/unique_fd.h"

#include <array>
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <sqlite3.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <variant>
#include <xxhash.h>

namespace scan_all {

namespace {

constexpr int kFormatVersion = 7;
constexpr const char* kFileName = "scan-cache.sqlite";
// Another run may hold the write lock for one commit or a checkpoint.
constexpr int kBusyMilliseconds = 30000;

// --- The table --------------------------------------------------------------

// The columns of the entries table, in its order; the checksum, last,
// covers all the others in this order. A module has an entry of each kind
// of line: the key is the kind and the path, in that order, so that the
// entries of one kind are one range of the table.
enum Column : int
{
    kPath,
    kKind,
    kCanonical,
    kKey,
    kUnclosedLine,
    kStatus,
    kDescriptionEnd,
    kAudioClasses,
    kMicroseconds,
    kTimeouts,
    kFolder,
    kSandboxed,
    kSetting,
    kOwnSetting,
    kChecksum,
    kColumnCount,
};

struct ColumnSpec
{
    const char* name;
    const char* type;  // as SQLite declares it: BLOB, TEXT or INTEGER
};

constexpr std::array<ColumnSpec, kColumnCount> kColumns = {{
    {"path", "BLOB"},
    {"kind", "TEXT"},
    {"canonical", "BLOB"},
    {"key", "BLOB"},
    {"members", "BLOB"},
    {"status", "TEXT"},
    {"description_end", "TEXT"},
    {"audio_classes", "INTEGER"},
    {"microseconds", "INTEGER"},
    {"timeouts", "INTEGER"},
    {"folder", "BLOB"},
    {"sandboxed", "INTEGER"},
    {"setting", "BLOB"},
    {"own_setting", "INTEGER"},
    {"checksum", "INTEGER"},
}};

// "path, canonical, ...": every column, in order.
std::string column_list()
{
    std::string list;
    for (const ColumnSpec& column : kColumns)
        list += (list.empty() ? "" : ", ") + std::string(column.name);
    return list;
}

// Without a rowid the table is kept in the order of its key: a warm run
// reads its kind's entries in one pass, those of a folder side by side.
// Their count, asked first, comes from an index of the kinds alone, a
// small part of the file, rather than from a pass over the whole rows.
std::string create_table_sql()
{
    std::string sql = "CREATE TABLE entries (";
    for (const ColumnSpec& column : kColumns)
        sql += std::string(column.name) + " " + column.type + " NOT NULL, ";
    return sql + "PRIMARY KEY (" + kColumns[kKind].name + ", " + kColumns[kPath].name
           + ")) WITHOUT ROWID; CREATE INDEX entries_by_kind ON entries (" + kColumns[kKind].name + ")";
}

// The entries of one kind (the statement's one parameter), or all.
std::string where_kind(bool one_kind)
{
    return one_kind ? std::string(" WHERE ") + kColumns[kKind].name + " = ?" : std::string();
}

std::string select_sql(bool one_kind)
{
    return "SELECT " + column_list() + " FROM entries" + where_kind(one_kind);
}

std::string insert_sql()
{
    std::string values;
    for (std::size_t i = 0; i < kColumns.size(); ++i)
        values += i == 0 ? "?" : ", ?";
    return "INSERT OR REPLACE INTO entries (" + column_list() + ") VALUES (" + values + ")";
}

// The value of each column of an entry but the checksum, in the table's order.
using Field = std::variant<std::string_view, std::uint64_t>;

std::array<Field, kChecksum> fields_of(const CacheEntry& entry)
{
    return {entry.path,
            entry.kind,
            entry.canonical_path,
            entry.key,
            entry.unclosed_line,
            status_name(entry.status),
            entry.description_end,
            static_cast<std::uint64_t>(entry.audio_classes),
            static_cast<std::uint64_t>(entry.microseconds),
            static_cast<std::uint64_t>(entry.timeouts),
            entry.folder,
            static_cast<std::uint64_t>(entry.sandboxed ? 1 : 0),
            entry.setting,
            static_cast<std::uint64_t>(entry.own_setting_only ? 1 : 0)};
}

// A 64-bit hash over every field of a row: each field's XXH3 hash, which
// covers its length, seeded with the hash of the fields before it. A row
// whose bytes were changed by anything but this program fails it. Not a
// defence against a forger, only against damage.
std::int64_t checksum(const CacheEntry& entry)
{
    XXH64_hash_t hash = 0;
    for (const Field& field : fields_of(entry)) {
        if (const auto* bytes = std::get_if<std::string_view>(&field)) {
            hash = XXH3_64bits_withSeed(bytes->data(), bytes->size(), hash);
        } else {
            const std::uint64_t number = std::get<std::uint64_t>(field);
            hash = XXH3_64bits_withSeed(&number, sizeof number, hash);
        }
    }
    return static_cast<std::int64_t>(hash);
}

std::optional<ScanStatus> status_from_name(std::string_view name)
{
    for (const ScanStatus status : {ScanStatus::ok, ScanStatus::no_audio_classes, ScanStatus::failed,
                                    ScanStatus::crashed, ScanStatus::timeout}) {
        if (status_name(status) == name)
            return status;
    }
    return std::nullopt;
}

}  // namespace

class DatabaseError : public Error
{
public:
    DatabaseError(int code, const std::string& message) : Error(message), code_(code) {}

    // The file is not a database of this format.
    bool damage() const noexcept { return code_ == SQLITE_CORRUPT || code_ == SQLITE_NOTADB; }
    // Another run holds a lock that SQLite does not wait for.
    bool busy() const noexcept { return code_ == SQLITE_BUSY || code_ == SQLITE_LOCKED; }
    // The file could not be opened for writing, or only for reading.
    bool cannot_write() const noexcept { return code_ == SQLITE_CANTOPEN || code_ == SQLITE_READONLY; }

private:
    int code_;
};

namespace {

// --- Queries ----------------------------------------------------------------

std::string message_of(sqlite3* db, int code)
{
    return db ? sqlite3_errmsg(db) : sqlite3_errstr(code);
}

// Throws the failure that `code`, a SQLite result of `db`, stands for.
void check(sqlite3* db, int code)
{
    if (code != SQLITE_OK)
        throw DatabaseError(code, message_of(db, code));
}

// The columns of the row a statement stepped to, valid until it steps on.
class Row
{
public:
    explicit Row(sqlite3_stmt* statement) noexcept : statement_(statement) {}

    std::string_view bytes(int column) const
    {
        const void* bytes = sqlite3_column_blob(statement_, column);
        const int size = sqlite3_column_bytes(statement_, column);
        return bytes ? std::string_view(static_cast<const char*>(bytes), static_cast<std::size_t>(size))
                     : std::string_view();
    }
    std::int64_t integer(int column) const { return sqlite3_column_int64(statement_, column); }

private:
    sqlite3_stmt* statement_;
};

// A prepared statement, finalized with this.
class Query
{
public:
    Query(sqlite3* db, const std::string& sql) : db_(db)
    {
        check(db, sqlite3_prepare_v2(db, sql.c_str(), -1, &statement_, nullptr));
    }
    Query(const Query&) = delete;
    Query& operator=(const Query&) = delete;
    ~Query() { sqlite3_finalize(statement_); }

    // Whether it stepped to a row; false once it is done.
    bool step()
    {
        const int code = sqlite3_step(statement_);
        if (code == SQLITE_ROW)
            return true;
        if (code != SQLITE_DONE)
            check(db_, code);
        return false;
    }
    void reset() { sqlite3_reset(statement_); }
    Row row() const noexcept { return Row(statement_); }

    // Parameters count from 0 here, as columns do.
    void bind(int parameter, std::string_view bytes, bool text = false)
    {
        const int size = static_cast<int>(bytes.size());
        if (text)
            sqlite3_bind_text(statement_, parameter + 1, bytes.data(), size, SQLITE_TRANSIENT);
        else
            sqlite3_bind_blob(statement_, parameter + 1, bytes.data(), size, SQLITE_TRANSIENT);
    }
    void bind(int parameter, std::uint64_t value)
    {
        sqlite3_bind_int64(statement_, parameter + 1, static_cast<sqlite3_int64>(value));
    }

private:
    sqlite3* db_;
    sqlite3_stmt* statement_ = nullptr;
};

// Runs statements that return no rows.
void execute(sqlite3* db, const std::string& sql)
{
    check(db, sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr));
}

// Ends a transaction that failed, or that only read: what it did is
// undone, and what went wrong was told already.
void end_transaction(sqlite3* db, const char* how) noexcept
{
    sqlite3_exec(db, how, nullptr, nullptr, nullptr);
}

// The first column of the only row of `sql`; SQLITE_ERROR when there is none.
template <typename Value>
Value query_value(sqlite3* db, const std::string& sql)
{
    Query query(db, sql);
    if (!query.step())
        throw DatabaseError(SQLITE_ERROR, message_of(db, SQLITE_ERROR));
    if constexpr (std::is_same_v<Value, std::string>)
        return std::string(query.row().bytes(0));
    else
        return query.row().integer(0);
}

CacheEntry entry_of(const Row& row)
{
    CacheEntry entry;
    entry.path = row.bytes(kPath);
    entry.kind = row.bytes(kKind);
    entry.canonical_path = row.bytes(kCanonical);
    entry.key = row.bytes(kKey);
    entry.unclosed_line = row.bytes(kUnclosedLine);
    entry.folder = row.bytes(kFolder);
    entry.setting = row.bytes(kSetting);
    entry.description_end = row.bytes(kDescriptionEnd);
    const std::optional<ScanStatus> status = status_from_name(row.bytes(kStatus));
    entry.status = status.value_or(ScanStatus::failed);
    entry.audio_classes = static_cast<std::size_t>(row.integer(kAudioClasses));
    entry.microseconds = row.integer(kMicroseconds);
    entry.timeouts = static_cast<int>(row.integer(kTimeouts));
    entry.sandboxed = row.integer(kSandboxed) != 0;
    entry.own_setting_only = row.integer(kOwnSetting) != 0;
    entry.damaged = !status || checksum(entry) != row.integer(kChecksum);
    return entry;
}

void bind_entry(Query& insert, const CacheEntry& entry)
{
    const std::array<Field, kChecksum> fields = fields_of(entry);
    for (int column = 0; column < kChecksum; ++column) {
        if (const auto* bytes = std::get_if<std::string_view>(&fields[column]))
            insert.bind(column, *bytes, std::strcmp(kColumns[column].type, "TEXT") == 0);
        else
            insert.bind(column, std::get<std::uint64_t>(fields[column]));
    }
    insert.bind(kChecksum, static_cast<std::uint64_t>(checksum(entry)));
}

// Why a cache folder or file with this owner and mode is not to be
// trusted, as ssh judges a key file: anyone but this user or root who could
// write it could plant a database, or a link in its place; nothing when none.
std::optional<std::string> untrusted(const struct stat& info)
{
    if (info.st_uid != ::geteuid() && info.st_uid != 0)
        return "it belongs to user " + std::to_string(info.st_uid) + ", not to this user or root";
    if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(info.st_mode & 07777));
        return std::string("its group or others can write to it (mode ") + mode + ")";
    }
    return std::nullopt;
}

// Whether `file` is there, and this user may not write it (its permissions,
// a read-only file system): the one reason to read a cache as it stands.
bool cannot_write(const std::string& file) noexcept
{
    return ::access(file.c_str(), F_OK) == 0 && ::access(file.c_str(), W_OK) != 0
           && (errno == EACCES || errno == EROFS || errno == EPERM);
}

// Opens (or makes) the database file itself, never through a link: SQLite
// falls back to reading a file that it cannot write, and then says only
// that it cannot open it, so the system's own reason is clearer.
void open_for_writing(const std::string& file)
{
    const io::UniqueFd fd(::open(file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (!fd.valid())
        throw DatabaseError(SQLITE_CANTOPEN, errno == ELOOP ? "it is a symbolic link" : std::strerror(errno));
    struct stat info{};
    if (::fstat(fd.get(), &info) != 0)
        throw DatabaseError(SQLITE_CANTOPEN, std::strerror(errno));
    if (const std::optional<std::string> why = untrusted(info))
        throw DatabaseError(SQLITE_CANTOPEN, *why);
}

// Makes the folder `dir` where it is missing, writable by its owner alone
// whatever the umask lets the group do, and checks that it is a folder to
// be trusted.
void make_folder(const std::string& dir)
{
    std::error_code made;
    const std::filesystem::path parent = std::filesystem::path(dir).parent_path();
    if (!parent.empty())
        std::filesystem::create_directories(parent, made);
    if (!made && ::mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST)
        made = std::error_code(errno, std::generic_category());
    struct stat info{};
    const int error_number = made ? made.value() : ::stat(dir.c_str(), &info) != 0 ? errno
                                                 : S_ISDIR(info.st_mode)           ? 0
                                                                                   : ENOTDIR;
    if (error_number != 0)
        throw Error("cannot use the cache folder '" + dir + "': " + std::strerror(error_number));
    if (const std::optional<std::string> why = untrusted(info))
        throw Error("cannot use the cache folder '" + dir + "': " + *why);
}

}  // namespace

void ScanCache::DatabaseCloser::operator()(sqlite3* db) const noexcept
{
    sqlite3_close_v2(db);
}

ScanCache::ScanCache(std::string file, Warn warn) : file_(std::move(file)), warn_(std::move(warn)) {}

ScanCache::~ScanCache() = default;

std::unique_ptr<ScanCache> ScanCache::open(const std::string& dir, Warn warn)
{
    make_folder(dir);
    std::unique_ptr<ScanCache> cache(new ScanCache(dir + "/" + kFileName, std::move(warn)));
    try {
        try {
            cache->connect();
        } catch (const DatabaseError& error) {
            if (!error.damage())
                throw;
            cache->start_afresh(error.what());
        }
    } catch (const DatabaseError& error) {
        // One that cannot be written serves as it stands; when it cannot be
        // read either, the reason it cannot be written is told.
        if (error.cannot_write() && cannot_write(cache->file_)) {
            try {
                cache->connect_read_only();
                cache->warn_("cache '" + cache->file_ + "' can only be read (" + error.what()
                             + "); this run keeps nothing new");
                return cache;
            } catch (const DatabaseError&) {
            }
        }
        throw Error("cannot use the cache '" + cache->file_ + "': " + error.what());
    }
    return cache;
}

// SQLite does not wait for a lock while it changes the journal mode or
// recovers a journal that another connection is opening: two runs that start
// at once try again here, for as long as the busy timeout.
void ScanCache::connect()
{
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBusyMilliseconds);
    for (;;) {
        try {
            try_connect();
            return;
        } catch (const DatabaseError& error) {
            if (!error.busy() || std::chrono::steady_clock::now() >= give_up)
                throw;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// Opens the database, sets WAL mode and full sync (a commit is on disk when
// it returns), and makes or checks the table, all before any scan starts: a
// cache that cannot be written is found here.
void ScanCache::try_connect()
{
    db_.reset();
    open_for_writing(file_);
    sqlite3* db = nullptr;
    // One thread at a time uses the connection: SQLite's own lock would only
    // cost. SQLite refuses a link in place of the database too, and opens
    // its -wal and -shm files without following links.
    const int code = sqlite3_open_v2(
        file_.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_NOFOLLOW,
        nullptr);
    db_.reset(db);
    check(db, code);
    if (sqlite3_db_readonly(db, "main") == 1)
        throw DatabaseError(SQLITE_READONLY, "it can only be read");
    sqlite3_busy_timeout(db, kBusyMilliseconds);
    use_wal();
    execute(db, "PRAGMA synchronous=FULL");
    make_or_check_table();
}

// WAL mode stays with the file: set only by the run that makes it.
void ScanCache::use_wal()
{
    sqlite3* db = db_.get();
    if (query_value<std::string>(db, "PRAGMA journal_mode") == "wal")
        return;
    // Pages of 16 KiB: a warm run reads every entry, in fewer reads than
    // with the default size. Only a new file takes it.
    execute(db, "PRAGMA page_size=16384");
    const std::string mode = query_value<std::string>(db, "PRAGMA journal_mode=WAL");
    if (mode != "wal")
        throw DatabaseError(SQLITE_CANTOPEN, "cannot switch it to WAL mode (it stays '" + mode + "')");
}

namespace {

// Whether the entries table has the columns of kColumns, in order: a file
// of this version without them was not made by this program.
bool has_the_entries_table(sqlite3* db)
{
    Query columns(db, "PRAGMA table_info(entries)");
    std::size_t column = 0;
    for (; columns.step(); ++column) {
        // The columns of table_info: cid, name, type, notnull, dflt_value, pk.
        if (column == kColumns.size() || columns.row().bytes(1) != kColumns[column].name
            || columns.row().bytes(2) != kColumns[column].type)
            return false;
    }
    return column == kColumns.size();
}

}  // namespace

// A file of another format version (a new one has 0 and no table) is
// emptied and given this version's table; one of this version without the
// entries table as this program makes it is damaged.
void ScanCache::make_or_check_table()
{
    sqlite3* db = db_.get();
    execute(db, "BEGIN IMMEDIATE");
    try {
        const auto version = query_value<std::int64_t>(db, "PRAGMA user_version");
        const auto tables = query_value<std::int64_t>(db, "SELECT count(*) FROM sqlite_master");
        if (version != kFormatVersion) {
            if (version != 0 || tables != 0)
                warn_("cache '" + file_ + "' has format version " + std::to_string(version) + ", not "
                      + std::to_string(kFormatVersion) + "; starting it afresh");
            execute(db, "DROP TABLE IF EXISTS entries; " + create_table_sql()
                            + "; PRAGMA user_version=" + std::to_string(kFormatVersion));
        } else if (!has_the_entries_table(db)) {
            throw DatabaseError(SQLITE_CORRUPT, "its entries table is not the cache's");
        }
        execute(db, "COMMIT");
    } catch (const DatabaseError&) {
        end_transaction(db, "ROLLBACK");
        throw;
    }
}

namespace {

// `file` as a URI that opens it immutable: for a database in a folder that
// cannot be written, where SQLite could make no -shm file to read a WAL
// database with.
std::string immutable_uri(const std::string& file)
{
    std::string uri = "file:";
    for (const char c : file) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (std::isalnum(byte) || c == '/' || c == '.' || c == '-' || c == '_') {
            uri += c;
        } else {
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "%%%02X", byte);
            uri += escaped;
        }
    }
    return uri + "?immutable=1";
}

}  // namespace

void ScanCache::connect_read_only()
{
    // Trusted as a cache that can be written is, never through a link.
    const io::UniqueFd file(::open(file_.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    struct stat info {};
    if (!file.valid() || ::fstat(file.get(), &info) != 0 || untrusted(info))
        throw DatabaseError(SQLITE_CANTOPEN, "it is not to be trusted");
    // As it stands first; immutable where that cannot read it.
    for (const bool immutable : {false, true}) {
        db_.reset();
        sqlite3* db = nullptr;
        const int code = sqlite3_open_v2(immutable ? immutable_uri(file_).c_str() : file_.c_str(), &db,
                                         SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_NOFOLLOW
                                             | SQLITE_OPEN_URI,
                                         nullptr);
        db_.reset(db);
        std::int64_t version = -1;
        try {
            check(db, code);
            version = query_value<std::int64_t>(db, "PRAGMA user_version");
        } catch (const DatabaseError&) {
            if (immutable)
                throw;
            continue;
        }
        if (version != kFormatVersion || !has_the_entries_table(db))
            throw DatabaseError(SQLITE_CORRUPT, "it is not a cache of this format");
        read_only_ = true;
        return;
    }
}

void ScanCache::start_afresh(const std::string& why)
{
    warn_("cache '" + file_ + "' is damaged (" + why + "); setting it aside and starting afresh");
    db_.reset();
    const std::string aside = file_ + ".damaged";
    if (std::rename(file_.c_str(), aside.c_str()) != 0 && errno != ENOENT)
        throw DatabaseError(SQLITE_CANTOPEN, std::string("cannot set it aside: ") + std::strerror(errno));
    // The journal files belong to the damaged file; a new database must not
    // replay them.
    ::unlink((file_ + "-wal").c_str());
    ::unlink((file_ + "-shm").c_str());
    connect();
}

void ScanCache::failed(const DatabaseError& error)
{
    if (!error.damage()) {
        disable(error.what());
        return;
    }
    try {
        start_afresh(error.what());
    } catch (const DatabaseError& again) {
        disable(again.what());
    }
}

std::string ScanCache::keeps_no_more(const std::string& why) const
{
    return "cache '" + file_ + "': " + why + "; this run keeps no more results";
}

void ScanCache::disable(const std::string& why)
{
    if (!usable_)
        return;
    usable_ = false;
    warn_(keeps_no_more(why));
}

// The rows come from one read transaction: a run that commits meanwhile
// changes none of them.
std::vector<CacheEntry> ScanCache::entries(std::optional<std::string_view> kind)
{
    std::vector<CacheEntry> read;
    if (!usable_)
        return read;
    sqlite3* db = db_.get();
    try {
        execute(db, "BEGIN");
        Query select(db, select_sql(kind.has_value()));
        if (kind)
            select.bind(0, *kind, true);
        while (select.step())
            read.push_back(entry_of(select.row()));
    } catch (const DatabaseError& error) {
        end_transaction(db, "COMMIT");
        failed(error);
        return {};
    }
    end_transaction(db, "COMMIT");
    return read;
}

void ScanCache::stop_keeping(const std::string& why)
{
    disable(why);
    db_.reset();
}

void ScanCache::in_transaction(const std::function<void()>& write)
{
    sqlite3* db = db_.get();
    execute(db, "BEGIN IMMEDIATE");
    try {
        write();
        execute(db, "COMMIT");
    } catch (const DatabaseError&) {
        end_transaction(db, "ROLLBACK");
        throw;
    }
}

void ScanCache::store(const std::vector<CacheEntry>& entries)
{
    if (!usable_ || read_only_ || entries.empty())
        return;
    // One transaction, so one sync to disk, for all of them.
    try {
        in_transaction([&] {
            Query insert(db_.get(), insert_sql());
            for (const CacheEntry& entry : entries) {
                insert.reset();
                bind_entry(insert, entry);
                insert.step();
            }
        });
    } catch (const DatabaseError& error) {
        disable(error.what());
    }
}

void ScanCache::drop_gone(const std::vector<std::string_view>& bundles)
{
    if (!usable_ || read_only_)
        return;
    std::vector<std::string_view> gone;
    for (const std::string_view bundle : bundles) {
        const std::string path(bundle);
        struct stat info{};
        if (::lstat(path.c_str(), &info) != 0 && (errno == ENOENT || errno == ENOTDIR))
            gone.push_back(bundle);
    }
    if (gone.empty())
        return;
    std::sort(gone.begin(), gone.end());
    gone.erase(std::unique(gone.begin(), gone.end()), gone.end());
    try {
        in_transaction([&] {
            Query remove(db_.get(), "DELETE FROM entries WHERE canonical = ?");
            for (const std::string_view canonical : gone) {
                remove.reset();
                remove.bind(0, canonical);
                remove.step();
            }
        });
    } catch (const DatabaseError& error) {
        disable(error.what());
    }
}

std::size_t ScanCache::forget(const std::vector<std::string>& paths)
{
    if (read_only_)
        throw Error("cache '" + file_ + "' can only be read: nothing forgotten");
    std::size_t forgotten = 0;
    try {
        in_transaction([&] {
            Query remove(db_.get(), "DELETE FROM entries WHERE path = ?");
            for (const std::string& path : paths) {
                remove.reset();
                remove.bind(0, path);
                remove.step();
                forgotten += sqlite3_changes(db_.get()) > 0 ? 1 : 0;
            }
        });
    } catch (const DatabaseError& error) {
        throw Error(keeps_no_more(error.what()));
    }
    return forgotten;
}

}  // namespace scan_all
