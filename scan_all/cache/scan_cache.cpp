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

CacheEntry::CacheEntry(const Texts& texts)
{
    const std::array<std::string_view, kTexts> parts = {texts.path,          texts.kind,    texts.key,
                                                        texts.canonical_path, texts.folder,  texts.unclosed_line,
                                                        texts.setting,        texts.description_end};
    std::size_t size = 0;
    for (const std::string_view part : parts)
        size += part.size();
    block_.reserve(size);
    for (std::size_t number = 0; number < kTexts; ++number) {
        block_ += parts[number];
        ends_[number] = block_.size();
    }
}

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
    return {entry.path(),
            entry.kind(),
            entry.canonical_path(),
            entry.key(),
            entry.unclosed_line(),
            status_name(entry.status),
            entry.description_end(),
            static_cast<std::uint64_t>(entry.audio_classes),
            static_cast<std::uint64_t>(entry.microseconds),
            static_cast<std::uint64_t>(entry.timeouts),
            entry.folder(),
            static_cast<std::uint64_t>(entry.sandboxed ? 1 : 0),
            entry.setting(),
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

// --- Queries ----------------------------------------------------------------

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

// A prepared statement, finalized with this. One that could not be prepared
// steps to the connection's error.
class Query
{
public:
    Query(sqlite3* db, const std::string& sql) : db_(db)
    {
        sqlite3_prepare_v2(db, sql.c_str(), -1, &statement_, nullptr);
    }
    Query(const Query&) = delete;
    Query& operator=(const Query&) = delete;
    ~Query() { sqlite3_finalize(statement_); }

    explicit operator bool() const noexcept { return statement_ != nullptr; }

    // SQLITE_ROW, SQLITE_DONE or the error.
    int step() { return statement_ ? sqlite3_step(statement_) : sqlite3_errcode(db_); }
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

// Runs statements that return no rows; a SQLite result code.
int execute(sqlite3* db, const std::string& sql)
{
    return sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
}

// The first column of the only row of `sql` into `*value`: SQLITE_OK, or the
// error (SQLITE_ERROR when there is no row).
template <typename Value>
int query_value(sqlite3* db, const std::string& sql, Value* value)
{
    Query query(db, sql);
    const int code = query.step();
    if (code != SQLITE_ROW)
        return code == SQLITE_DONE ? SQLITE_ERROR : code;
    if constexpr (std::is_same_v<Value, std::string>)
        *value = query.row().bytes(0);
    else
        *value = query.row().integer(0);
    return SQLITE_OK;
}

CacheEntry entry_of(const Row& row)
{
    CacheEntry::Texts texts;
    texts.path = row.bytes(kPath);
    texts.kind = row.bytes(kKind);
    texts.canonical_path = row.bytes(kCanonical);
    texts.key = row.bytes(kKey);
    texts.unclosed_line = row.bytes(kUnclosedLine);
    texts.folder = row.bytes(kFolder);
    texts.setting = row.bytes(kSetting);
    texts.description_end = row.bytes(kDescriptionEnd);
    CacheEntry entry(texts);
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

bool is_damage(int code) noexcept
{
    return code == SQLITE_CORRUPT || code == SQLITE_NOTADB;
}

std::string message_of(sqlite3* db, int code)
{
    return db ? sqlite3_errmsg(db) : sqlite3_errstr(code);
}

// Why a cache folder or file with this owner and mode is not to be
// trusted, as ssh judges a key file: anyone but this user or root who could
// write it could plant a database, or a link in its place; empty when none.
std::string untrusted(const struct stat& info)
{
    if (info.st_uid != ::geteuid() && info.st_uid != 0)
        return "it belongs to user " + std::to_string(info.st_uid) + ", not to this user or root";
    if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(info.st_mode & 07777));
        return std::string("its group or others can write to it (mode ") + mode + ")";
    }
    return {};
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
// that it cannot open it, so the system's own reason is clearer. Empty, or
// why the file cannot be used.
std::string open_for_writing(const std::string& file)
{
    const io::UniqueFd fd(::open(file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (!fd.valid())
        return errno == ELOOP ? "it is a symbolic link" : std::strerror(errno);
    struct stat info{};
    if (::fstat(fd.get(), &info) != 0)
        return std::strerror(errno);
    return untrusted(info);
}

}  // namespace

void ScanCache::DatabaseCloser::operator()(sqlite3* db) const noexcept
{
    sqlite3_close_v2(db);
}

ScanCache::ScanCache(std::string file, Warn warn) : file_(std::move(file)), warn_(std::move(warn)) {}

ScanCache::~ScanCache() = default;

std::unique_ptr<ScanCache> ScanCache::open(const std::string& dir, Warn warn, std::string* error)
{
    // The folder itself is made writable by its owner alone, whatever the
    // umask lets the group do.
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
    if (error_number != 0) {
        *error = "cannot use the cache folder '" + dir + "': " + std::strerror(error_number);
        return nullptr;
    }
    if (const std::string why = untrusted(info); !why.empty()) {
        *error = "cannot use the cache folder '" + dir + "': " + why;
        return nullptr;
    }
    std::unique_ptr<ScanCache> cache(new ScanCache(dir + "/" + kFileName, std::move(warn)));
    int code = cache->connect(error);
    if (is_damage(code))
        code = cache->start_afresh(*error, error);
    // One that cannot be written serves as it stands.
    std::string read_error;  // when it cannot be read either, the reason it cannot be written is told
    if ((code == SQLITE_CANTOPEN || code == SQLITE_READONLY) && cannot_write(cache->file_)
        && cache->connect_read_only(&read_error) == SQLITE_OK) {
        cache->warn_("cache '" + cache->file_ + "' can only be read (" + *error + "); this run keeps nothing new");
        return cache;
    }
    if (code != SQLITE_OK) {
        *error = "cannot use the cache '" + cache->file_ + "': " + *error;
        return nullptr;
    }
    return cache;
}

// SQLite does not wait for a lock while it changes the journal mode or
// recovers a journal that another connection is opening: two runs that start
// at once try again here, for as long as the busy timeout.
int ScanCache::connect(std::string* error)
{
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBusyMilliseconds);
    for (;;) {
        const int code = try_connect(error);
        if ((code != SQLITE_BUSY && code != SQLITE_LOCKED) || std::chrono::steady_clock::now() >= give_up)
            return code;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// Opens the database, sets WAL mode and full sync (a commit is on disk when
// it returns), and makes or checks the table, all before any scan starts: a
// cache that cannot be written is found here.
int ScanCache::try_connect(std::string* error)
{
    db_.reset();
    if (const std::string why = open_for_writing(file_); !why.empty()) {
        *error = why;
        return SQLITE_CANTOPEN;
    }
    sqlite3* db = nullptr;
    // One thread at a time uses the connection: SQLite's own lock would only
    // cost. SQLite refuses a link in place of the database too, and opens
    // its -wal and -shm files without following links.
    int code = sqlite3_open_v2(file_.c_str(), &db,
                               SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_NOFOLLOW,
                               nullptr);
    db_.reset(db);
    if (code != SQLITE_OK) {
        *error = message_of(db, code);
        return code;
    }
    if (sqlite3_db_readonly(db, "main") == 1) {
        *error = "it can only be read";
        return SQLITE_READONLY;
    }
    sqlite3_busy_timeout(db, kBusyMilliseconds);
    if ((code = use_wal(error)) != SQLITE_OK)
        return code;
    if ((code = execute(db, "PRAGMA synchronous=FULL")) != SQLITE_OK) {
        *error = message_of(db, code);
        return code;
    }
    return make_or_check_table(error);
}

// WAL mode stays with the file: set only by the run that makes it.
int ScanCache::use_wal(std::string* error)
{
    sqlite3* db = db_.get();
    std::string mode;
    int code = query_value(db, "PRAGMA journal_mode", &mode);
    if (code == SQLITE_OK && mode != "wal") {
        // Pages of 16 KiB: a warm run reads every entry, in fewer reads than
        // with the default size. Only a new file takes it.
        code = execute(db, "PRAGMA page_size=16384");
        if (code == SQLITE_OK)
            code = query_value(db, "PRAGMA journal_mode=WAL", &mode);
        if (code == SQLITE_OK && mode != "wal") {
            *error = "cannot switch it to WAL mode (it stays '" + mode + "')";
            return SQLITE_CANTOPEN;
        }
    }
    if (code != SQLITE_OK)
        *error = message_of(db, code);
    return code;
}

namespace {

// Whether the entries table has the columns of kColumns, in order: a file
// of this version without them was not made by this program.
bool has_the_entries_table(sqlite3* db)
{
    Query columns(db, "PRAGMA table_info(entries)");
    std::size_t column = 0;
    for (int code; (code = columns.step()) != SQLITE_DONE; ++column) {
        // The columns of table_info: cid, name, type, notnull, dflt_value, pk.
        if (code != SQLITE_ROW || column == kColumns.size() || columns.row().bytes(1) != kColumns[column].name
            || columns.row().bytes(2) != kColumns[column].type)
            return false;
    }
    return column == kColumns.size();
}

}  // namespace

// A file of another format version (a new one has 0 and no table) is
// emptied and given this version's table; one of this version without the
// entries table as this program makes it is damaged.
int ScanCache::make_or_check_table(std::string* error)
{
    sqlite3* db = db_.get();
    std::int64_t version = -1;
    std::int64_t tables = 0;
    int code = execute(db, "BEGIN IMMEDIATE");
    if (code == SQLITE_OK)
        code = query_value(db, "PRAGMA user_version", &version);
    if (code == SQLITE_OK)
        code = query_value(db, "SELECT count(*) FROM sqlite_master", &tables);
    if (code == SQLITE_OK && version != kFormatVersion) {
        if (version != 0 || tables != 0)
            warn_("cache '" + file_ + "' has format version " + std::to_string(version) + ", not "
                  + std::to_string(kFormatVersion) + "; starting it afresh");
        code = execute(db, "DROP TABLE IF EXISTS entries; " + create_table_sql()
                               + "; PRAGMA user_version=" + std::to_string(kFormatVersion));
    } else if (code == SQLITE_OK && !has_the_entries_table(db)) {
        execute(db, "ROLLBACK");
        *error = "its entries table is not the cache's";
        return SQLITE_CORRUPT;
    }
    if (code == SQLITE_OK)
        code = execute(db, "COMMIT");
    if (code != SQLITE_OK) {
        *error = message_of(db, code);
        execute(db, "ROLLBACK");
    }
    return code;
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

int ScanCache::connect_read_only(std::string* error)
{
    // Trusted as a cache that can be written is, never through a link.
    const io::UniqueFd file(::open(file_.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    struct stat info {};
    if (!file.valid() || ::fstat(file.get(), &info) != 0 || !untrusted(info).empty()) {
        *error = "it is not to be trusted";
        return SQLITE_CANTOPEN;
    }
    for (const bool immutable : {false, true}) {
        db_.reset();
        sqlite3* db = nullptr;
        int code = sqlite3_open_v2(immutable ? immutable_uri(file_).c_str() : file_.c_str(), &db,
                                   SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_NOFOLLOW | SQLITE_OPEN_URI,
                                   nullptr);
        db_.reset(db);
        std::int64_t version = -1;
        if (code == SQLITE_OK)
            code = query_value(db, "PRAGMA user_version", &version);
        if (code != SQLITE_OK && !immutable)
            continue;
        if (code != SQLITE_OK) {
            *error = message_of(db, code);
            return code;
        }
        if (version != kFormatVersion || !has_the_entries_table(db)) {
            *error = "it is not a cache of this format";
            return SQLITE_CORRUPT;
        }
        read_only_ = true;
        return SQLITE_OK;
    }
    return SQLITE_CANTOPEN;
}

int ScanCache::start_afresh(const std::string& why, std::string* error)
{
    warn_("cache '" + file_ + "' is damaged (" + why + "); setting it aside and starting afresh");
    db_.reset();
    const std::string aside = file_ + ".damaged";
    if (std::rename(file_.c_str(), aside.c_str()) != 0 && errno != ENOENT) {
        *error = std::string("cannot set it aside: ") + std::strerror(errno);
        return SQLITE_CANTOPEN;
    }
    // The journal files belong to the damaged file; a new database must not
    // replay them.
    ::unlink((file_ + "-wal").c_str());
    ::unlink((file_ + "-shm").c_str());
    return connect(error);
}

void ScanCache::failed(int code, const std::string& why)
{
    std::string reason = why;
    if (is_damage(code) && start_afresh(reason, &reason) == SQLITE_OK)
        return;
    disable(reason);
}

void ScanCache::disable(const std::string& why)
{
    if (!usable_)
        return;
    usable_ = false;
    warn_("cache '" + file_ + "': " + why + "; this run keeps no more results");
}

// The count and the rows come from one read transaction: a run that
// commits meanwhile changes neither.
std::vector<CacheEntry> ScanCache::entries(std::optional<std::string_view> kind)
{
    std::vector<CacheEntry> read;
    if (!read_entries(&read, {}, kind))
        read.clear();
    return read;
}

bool ScanCache::read_entries(std::vector<CacheEntry>* into, const EntriesRead& told,
                             std::optional<std::string_view> kind)
{
    // Entries are told of in runs of this many.
    constexpr std::size_t kRun = 256;
    std::vector<CacheEntry>& read = *into;
    read.clear();
    if (!usable_)
        return true;
    sqlite3* db = db_.get();
    std::int64_t count = 0;
    int code = execute(db, "BEGIN");
    if (code == SQLITE_OK) {
        Query counted(db, "SELECT count(*) FROM entries" + where_kind(kind.has_value()));
        if (kind)
            counted.bind(0, *kind, true);
        code = counted.step();
        if (code == SQLITE_ROW)
            count = counted.row().integer(0);
        code = code == SQLITE_ROW ? SQLITE_OK : code == SQLITE_DONE ? SQLITE_ERROR : code;
    }
    if (code == SQLITE_OK) {
        // The count is the transaction's: the entries never move. Should
        // they, the rest is not told of.
        read.reserve(static_cast<std::size_t>(std::max<std::int64_t>(count, 0)));
        const CacheEntry* const base = read.data();
        std::size_t told_of = 0;
        const auto tell = [&] {
            if (told && read.data() == base && told_of < read.size())
                told(base, told_of, read.size(), read.capacity());
            told_of = read.size();
        };
        Query select(db, select_sql(kind.has_value()));
        if (kind)
            select.bind(0, *kind, true);
        while ((code = select.step()) == SQLITE_ROW) {
            read.push_back(entry_of(select.row()));
            if (read.size() - told_of == kRun)
                tell();
        }
        tell();
        code = code == SQLITE_DONE ? SQLITE_OK : code;
    }
    const std::string why = message_of(db, code);
    execute(db, "COMMIT");
    if (code == SQLITE_OK)
        return true;
    failed(code, why);
    return false;
}

void ScanCache::stop_keeping(const std::string& why)
{
    disable(why);
    db_.reset();
}

bool ScanCache::in_transaction(const std::function<bool()>& write)
{
    sqlite3* db = db_.get();
    if (execute(db, "BEGIN IMMEDIATE") != SQLITE_OK) {
        disable(sqlite3_errmsg(db));
        return false;
    }
    if (!write() || execute(db, "COMMIT") != SQLITE_OK) {
        disable(sqlite3_errmsg(db));
        execute(db, "ROLLBACK");
        return false;
    }
    return true;
}

void ScanCache::store(const std::vector<CacheEntry>& entries)
{
    if (!usable_ || read_only_ || entries.empty())
        return;
    // One transaction, so one sync to disk, for all of them.
    in_transaction([&] {
        Query insert(db_.get(), insert_sql());
        bool stored = static_cast<bool>(insert);
        for (auto entry = entries.begin(); stored && entry != entries.end(); ++entry) {
            insert.reset();
            bind_entry(insert, *entry);
            stored = insert.step() == SQLITE_DONE;
        }
        return stored;
    });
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
    in_transaction([&] {
        Query remove(db_.get(), "DELETE FROM entries WHERE canonical = ?");
        for (const std::string_view canonical : gone) {
            if (!remove)
                break;
            remove.reset();
            remove.bind(0, canonical);
            remove.step();
        }
        return static_cast<bool>(remove);
    });
}

std::optional<std::size_t> ScanCache::forget(const std::vector<std::string>& paths)
{
    std::size_t forgotten = 0;
    if (read_only_)
        warn_("cache '" + file_ + "' can only be read: nothing forgotten");
    if (!usable_ || read_only_)
        return std::nullopt;
    const bool done = in_transaction([&] {
        Query remove(db_.get(), "DELETE FROM entries WHERE path = ?");
        for (const std::string& path : paths) {
            if (!remove)
                break;
            remove.reset();
            remove.bind(0, path);
            if (remove.step() != SQLITE_DONE)
                return false;
            forgotten += sqlite3_changes(db_.get()) > 0 ? 1 : 0;
        }
        return static_cast<bool>(remove);
    });
    return done ? std::optional<std::size_t>(forgotten) : std::nullopt;
}

}  // namespace scan_all
