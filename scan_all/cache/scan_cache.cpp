// SPDX-License-Identifier: GPL-3.0-or-later
#include "scan_all/cache/scan_cache.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <sqlite3.h>
#include <sys/stat.h>
#include <thread>
#include <type_traits>
#include <unistd.h>
#include <vector>

namespace scan_all {

// The SQLite functions the cache calls, by their names without "sqlite3_".
#define SCAN_CACHE_SQLITE_FUNCTIONS(X)                                                                          \
    X(open_v2) X(close_v2) X(db_readonly) X(busy_timeout) X(exec) X(prepare_v2) X(step) X(reset) X(finalize)    \
    X(bind_blob) X(bind_text) X(bind_int) X(bind_int64) X(column_blob) X(column_bytes) X(column_int)            \
    X(column_int64) X(errcode) X(errmsg) X(errstr) X(config)

// SQLite, loaded when a run opens a cache: linked in, the dynamic loader
// would bind all of it (Debian builds it with immediate binding) at the start
// of every run, most of the start of one that uses no cache.
class SqliteLibrary
{
public:
    // Nothing, and one line in `*error`, when the library or one of its
    // functions cannot be found.
    static std::unique_ptr<const SqliteLibrary> load(std::string* error);

    SqliteLibrary(const SqliteLibrary&) = delete;
    SqliteLibrary& operator=(const SqliteLibrary&) = delete;
    ~SqliteLibrary() { ::dlclose(handle_); }

#define SCAN_CACHE_DECLARE(name) decltype(&::sqlite3_##name) name = nullptr;
    SCAN_CACHE_SQLITE_FUNCTIONS(SCAN_CACHE_DECLARE)
#undef SCAN_CACHE_DECLARE

private:
    explicit SqliteLibrary(void* handle) noexcept : handle_(handle) {}
    void* handle_;
};

std::unique_ptr<const SqliteLibrary> SqliteLibrary::load(std::string* error)
{
    constexpr const char* kLibrary = "libsqlite3.so.0";
    void* handle = ::dlopen(kLibrary, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        *error = std::string("cannot load SQLite for the cache: ") + ::dlerror();
        return nullptr;
    }
    std::unique_ptr<SqliteLibrary> sqlite(new SqliteLibrary(handle));
    const char* missing = nullptr;
    const auto resolve = [&](auto& function, const char* name) {
        void* symbol = missing ? nullptr : ::dlsym(handle, name);
        if (!symbol && !missing)
            missing = name;
        function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(symbol);
    };
#define SCAN_CACHE_RESOLVE(name) resolve(sqlite->name, "sqlite3_" #name);
    SCAN_CACHE_SQLITE_FUNCTIONS(SCAN_CACHE_RESOLVE)
#undef SCAN_CACHE_RESOLVE
    if (missing) {
        *error = std::string("cannot use SQLite for the cache: ") + kLibrary + " has no " + missing;
        return nullptr;
    }
    // Counting the memory in use takes one lock for every allocation of
    // every connection: the threads that read the cache at once would wait
    // on it. Set before SQLite starts, as it must be.
    sqlite->config(SQLITE_CONFIG_MEMSTATUS, 0);
    return sqlite;
}

#undef SCAN_CACHE_SQLITE_FUNCTIONS

namespace {

constexpr int kFormatVersion = 3;
constexpr const char* kFileName = "scan-cache.sqlite";
// Another run may hold the write lock for one commit or a checkpoint.
constexpr int kBusyMilliseconds = 30000;

constexpr const char* kSchema =
    "CREATE TABLE entries ("
    " path BLOB PRIMARY KEY,"  // as given: the report and the diagnostics quote it
    " canonical BLOB NOT NULL,"
    " key BLOB NOT NULL,"
    " members BLOB NOT NULL,"
    " status TEXT NOT NULL,"
    " audio_classes INTEGER NOT NULL,"
    " microseconds INTEGER NOT NULL,"
    " timeouts INTEGER NOT NULL,"
    " folder BLOB NOT NULL,"
    " checksum INTEGER NOT NULL)";

struct StatementFinalizer
{
    const SqliteLibrary* sqlite;
    void operator()(sqlite3_stmt* statement) const noexcept { sqlite->finalize(statement); }
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementFinalizer>;

Statement prepare(const SqliteLibrary& sqlite, sqlite3* db, const char* sql)
{
    sqlite3_stmt* statement = nullptr;
    sqlite.prepare_v2(db, sql, -1, &statement, nullptr);
    return Statement(statement, StatementFinalizer{&sqlite});
}

// Runs statements that return no rows; a SQLite result code.
int execute(const SqliteLibrary& sqlite, sqlite3* db, const char* sql)
{
    return sqlite.exec(db, sql, nullptr, nullptr, nullptr);
}

// The column's bytes, valid until the statement steps on.
std::string_view column_view(const SqliteLibrary& sqlite, sqlite3_stmt* statement, int column)
{
    const void* bytes = sqlite.column_blob(statement, column);
    const int size = sqlite.column_bytes(statement, column);
    return bytes ? std::string_view(static_cast<const char*>(bytes), static_cast<std::size_t>(size))
                 : std::string_view();
}

void bind_text(const SqliteLibrary& sqlite, sqlite3_stmt* statement, int column, std::string_view text)
{
    sqlite.bind_blob(statement, column, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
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

// A 64-bit hash over every field of a row, each preceded by its length, a
// word at a time: a row whose bytes were changed by anything but this
// program fails it. Not a defence against a forger, only against damage.
class RowChecksum
{
public:
    RowChecksum& add(std::string_view field)
    {
        add_number(field.size());
        std::size_t i = 0;
        for (; i + 8 <= field.size(); i += 8) {
            std::uint64_t word = 0;
            std::memcpy(&word, field.data() + i, 8);
            mix(word);
        }
        std::uint64_t tail = 0;
        std::memcpy(&tail, field.data() + i, field.size() - i);
        mix(tail);
        return *this;
    }
    RowChecksum& add_number(std::uint64_t value)
    {
        mix(value);
        return *this;
    }
    std::int64_t value() const noexcept { return static_cast<std::int64_t>(hash_); }

private:
    void mix(std::uint64_t word) noexcept
    {
        hash_ = (hash_ ^ word) * 0x9E3779B97F4A7C15ULL;
        hash_ ^= hash_ >> 29;
    }
    std::uint64_t hash_ = 0xcbf29ce484222325ULL;
};

std::int64_t checksum(const KeptEntry& entry)
{
    return RowChecksum()
        .add(entry.path)
        .add(entry.canonical_path)
        .add(entry.key)
        .add(entry.members)
        .add(status_name(entry.status))
        .add_number(entry.audio_classes)
        .add_number(static_cast<std::uint64_t>(entry.microseconds))
        .add_number(static_cast<std::uint64_t>(entry.timeouts))
        .add(entry.folder)
        .value();
}

KeptEntry view_of(const std::string& path, const CacheEntry& entry)
{
    KeptEntry view;
    view.path = path;
    view.key = entry.key;
    view.canonical_path = entry.canonical_path;
    view.folder = entry.folder;
    view.members = entry.members;
    view.status = entry.status;
    view.audio_classes = entry.audio_classes;
    view.microseconds = entry.microseconds;
    view.timeouts = entry.timeouts;
    return view;
}

bool is_damage(int code) noexcept
{
    return code == SQLITE_CORRUPT || code == SQLITE_NOTADB;
}

std::string message_of(const SqliteLibrary& sqlite, sqlite3* db, int code)
{
    return db ? sqlite.errmsg(db) : sqlite.errstr(code);
}

// SQLite falls back to reading a file that it cannot write, and then says
// only that it cannot open it: the system's own reason is clearer.
int open_for_writing(const std::string& file)
{
    const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return errno;
    ::close(fd);
    return 0;
}

}  // namespace

std::string_view KeptEntries::keep(const void* bytes, std::size_t size)
{
    constexpr std::size_t kBlockSize = 1 << 20;
    if (size == 0)
        return {};
    if (size > left_) {
        const std::size_t block = std::max(size, kBlockSize);
        // Not zeroed: only what is kept is touched.
        blocks_.push_back(std::unique_ptr<char[]>(new char[block]));
        free_ = blocks_.back().get();
        left_ = block;
    }
    std::memcpy(free_, bytes, size);
    const std::string_view kept(free_, size);
    free_ += size;
    left_ -= size;
    return kept;
}

CacheReader::~CacheReader()
{
    sqlite_.finalize(select_);
    sqlite_.close_v2(db_);
}

int CacheReader::read(std::int64_t first, std::int64_t last, KeptEntries& into, std::string* error)
{
    const SqliteLibrary& sqlite = sqlite_;
    if (!select_) {
        sqlite.prepare_v2(db_,
                          "SELECT path, canonical, key, members, status, audio_classes, microseconds, timeouts,"
                          " checksum, folder FROM entries WHERE rowid BETWEEN ? AND ?",
                          -1, &select_, nullptr);
        if (!select_) {
            *error = sqlite.errmsg(db_);
            return sqlite.errcode(db_);
        }
    }
    sqlite.reset(select_);
    sqlite.bind_int64(select_, 1, first);
    sqlite.bind_int64(select_, 2, last);
    int code;
    while ((code = sqlite.step(select_)) == SQLITE_ROW) {
        const auto keep = [&](int column) {
            const std::string_view bytes = column_view(sqlite, select_, column);
            return into.keep(bytes.data(), bytes.size());
        };
        KeptEntry entry;
        entry.path = keep(0);
        entry.canonical_path = keep(1);
        entry.key = keep(2);
        entry.members = keep(3);
        const std::optional<ScanStatus> status = status_from_name(column_view(sqlite, select_, 4));
        entry.status = status.value_or(ScanStatus::failed);
        entry.audio_classes = static_cast<std::size_t>(sqlite.column_int64(select_, 5));
        entry.microseconds = sqlite.column_int64(select_, 6);
        entry.timeouts = sqlite.column_int(select_, 7);
        entry.folder = keep(9);
        entry.damaged = !status || checksum(entry) != sqlite.column_int64(select_, 8);
        into.entries_.push_back(entry);
    }
    if (code == SQLITE_DONE)
        return SQLITE_OK;
    *error = sqlite.errmsg(db_);
    return code;
}

void ScanCache::DatabaseCloser::operator()(sqlite3* db) const noexcept
{
    sqlite->close_v2(db);
}

ScanCache::ScanCache(std::string file, Warn warn, std::unique_ptr<const SqliteLibrary> sqlite)
    : file_(std::move(file)), warn_(std::move(warn)), sqlite_(std::move(sqlite)), db_(nullptr, DatabaseCloser{sqlite_.get()})
{
}

ScanCache::~ScanCache() = default;

std::unique_ptr<ScanCache> ScanCache::open(const std::string& dir, Warn warn, std::string* error)
{
    std::error_code made;
    std::filesystem::create_directories(dir, made);
    struct stat info{};
    const int error_number = made ? made.value() : ::stat(dir.c_str(), &info) != 0 ? errno
                                                 : S_ISDIR(info.st_mode)           ? 0
                                                                                   : ENOTDIR;
    if (error_number != 0) {
        *error = "cannot use the cache folder '" + dir + "': " + std::strerror(error_number);
        return nullptr;
    }
    std::unique_ptr<const SqliteLibrary> sqlite = SqliteLibrary::load(error);
    if (!sqlite)
        return nullptr;
    std::unique_ptr<ScanCache> cache(new ScanCache(dir + "/" + kFileName, std::move(warn), std::move(sqlite)));
    int code = cache->connect(error);
    if (is_damage(code))
        code = cache->start_afresh(*error, error);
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
    const SqliteLibrary& sqlite = *sqlite_;
    db_.reset();
    if (const int error_number = open_for_writing(file_)) {
        *error = std::strerror(error_number);
        return SQLITE_CANTOPEN;
    }
    sqlite3* db = nullptr;
    int code = sqlite.open_v2(file_.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    db_.reset(db);
    if (code != SQLITE_OK) {
        *error = message_of(sqlite, db, code);
        return code;
    }
    if (sqlite.db_readonly(db, "main") == 1) {
        *error = "it can only be read";
        return SQLITE_READONLY;
    }
    sqlite.busy_timeout(db, kBusyMilliseconds);
    const auto failed = [&](int result) {
        *error = message_of(sqlite, db, result);
        execute(sqlite, db, "ROLLBACK");
        return result;
    };
    // WAL mode stays with the file: set only by the run that makes it.
    std::string mode_name;
    {
        const Statement mode = prepare(sqlite, db, "PRAGMA journal_mode");
        code = mode ? sqlite.step(mode.get()) : sqlite.errcode(db);
        if (code != SQLITE_ROW)
            return failed(code == SQLITE_DONE ? SQLITE_ERROR : code);
        mode_name = column_view(sqlite, mode.get(), 0);
    }
    if (mode_name != "wal") {
        // Pages of 16 KiB: a warm run reads every entry, in a quarter of the
        // reads that the default size takes. Only a new file takes it.
        if ((code = execute(sqlite, db, "PRAGMA page_size=16384")) != SQLITE_OK)
            return failed(code);
        const Statement mode = prepare(sqlite, db, "PRAGMA journal_mode=WAL");
        code = mode ? sqlite.step(mode.get()) : sqlite.errcode(db);
        if (code != SQLITE_ROW)
            return failed(code == SQLITE_DONE ? SQLITE_ERROR : code);
        const std::string name(column_view(sqlite, mode.get(), 0));
        if (name != "wal") {
            *error = "cannot switch it to WAL mode (it stays '" + name + "')";
            return SQLITE_CANTOPEN;
        }
    }
    if ((code = execute(sqlite, db, "PRAGMA synchronous=FULL")) != SQLITE_OK)
        return failed(code);
    if ((code = execute(sqlite, db, "BEGIN IMMEDIATE")) != SQLITE_OK)
        return failed(code);
    int version = -1;
    {
        const Statement read = prepare(sqlite, db, "PRAGMA user_version");
        code = read ? sqlite.step(read.get()) : sqlite.errcode(db);
        if (code != SQLITE_ROW)
            return failed(code);
        version = sqlite.column_int(read.get(), 0);
    }
    int tables = 0;
    {
        const Statement count = prepare(sqlite, db, "SELECT count(*) FROM sqlite_master");
        code = count ? sqlite.step(count.get()) : sqlite.errcode(db);
        if (code != SQLITE_ROW)
            return failed(code);
        tables = sqlite.column_int(count.get(), 0);
    }
    if (version != kFormatVersion) {
        if (version != 0 || tables != 0)
            warn_("cache '" + file_ + "' has format version " + std::to_string(version) + ", not "
                  + std::to_string(kFormatVersion) + "; starting it afresh");
        const std::string reset = "DROP TABLE IF EXISTS entries; " + std::string(kSchema) + "; PRAGMA user_version="
                                  + std::to_string(kFormatVersion);
        if ((code = execute(sqlite, db, reset.c_str())) != SQLITE_OK)
            return failed(code);
    }
    if ((code = execute(sqlite, db, "COMMIT")) != SQLITE_OK)
        return failed(code);
    return SQLITE_OK;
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

void ScanCache::disable(const std::string& why)
{
    if (!usable_)
        return;
    usable_ = false;
    warn_("cache '" + file_ + "': " + why + "; this run keeps no more results");
}

std::pair<std::int64_t, std::int64_t> ScanCache::row_ids()
{
    const SqliteLibrary& sqlite = *sqlite_;
    if (!usable_)
        return {1, 0};
    // Each on its own, so that SQLite finds it at the end of the table
    // instead of reading all of it.
    std::int64_t ends[2] = {1, 0};
    const char* queries[2] = {"SELECT rowid FROM entries ORDER BY rowid LIMIT 1",
                              "SELECT rowid FROM entries ORDER BY rowid DESC LIMIT 1"};
    for (int end = 0; end < 2; ++end) {
        const Statement query = prepare(sqlite, db_.get(), queries[end]);
        const int code = query ? sqlite.step(query.get()) : sqlite.errcode(db_.get());
        if (code == SQLITE_DONE)
            return {1, 0};
        if (code != SQLITE_ROW) {
            reading_failed(code, message_of(sqlite, db_.get(), code));
            return {1, 0};
        }
        ends[end] = sqlite.column_int64(query.get(), 0);
    }
    return {ends[0], ends[1]};
}

std::unique_ptr<CacheReader> ScanCache::reader(std::string* error) const
{
    const SqliteLibrary& sqlite = *sqlite_;
    sqlite3* db = nullptr;
    // Each reader is used by one thread: SQLite's own locks would only cost.
    const int code = sqlite.open_v2(file_.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    std::unique_ptr<CacheReader> reader(new CacheReader(sqlite, db));
    if (code != SQLITE_OK) {
        *error = message_of(sqlite, db, code);
        return nullptr;
    }
    sqlite.busy_timeout(db, kBusyMilliseconds);
    // A reader goes through its rows once: a page cache of its own would
    // only take memory (a few threads read at once).
    sqlite.exec(db, "PRAGMA cache_size=-256", nullptr, nullptr, nullptr);
    return reader;
}

void ScanCache::reading_failed(int code, const std::string& error)
{
    std::string why = error;
    if (is_damage(code) && start_afresh(why, &why) == SQLITE_OK)
        return;
    disable(why);
}

void ScanCache::store(const std::vector<std::pair<std::string, CacheEntry>>& entries)
{
    const SqliteLibrary& sqlite = *sqlite_;
    if (!usable_ || entries.empty())
        return;
    // One transaction, so one sync to disk, for all of them.
    if (execute(sqlite, db_.get(), "BEGIN IMMEDIATE") != SQLITE_OK) {
        disable(sqlite.errmsg(db_.get()));
        return;
    }
    const Statement insert = prepare(sqlite, db_.get(), "INSERT OR REPLACE INTO entries (path, canonical, key, members, status, audio_classes, microseconds, timeouts,"
                                    " checksum, folder) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    bool stored = static_cast<bool>(insert);
    for (auto kept = entries.begin(); stored && kept != entries.end(); ++kept) {
        const auto& [path, entry] = *kept;
        sqlite.reset(insert.get());
        bind_text(sqlite, insert.get(), 1, path);
        bind_text(sqlite, insert.get(), 2, entry.canonical_path);
        bind_text(sqlite, insert.get(), 3, entry.key);
        bind_text(sqlite, insert.get(), 4, entry.members);
        const std::string status(status_name(entry.status));
        sqlite.bind_text(insert.get(), 5, status.data(), static_cast<int>(status.size()), SQLITE_TRANSIENT);
        sqlite.bind_int64(insert.get(), 6, static_cast<sqlite3_int64>(entry.audio_classes));
        sqlite.bind_int64(insert.get(), 7, entry.microseconds);
        sqlite.bind_int(insert.get(), 8, entry.timeouts);
        sqlite.bind_int64(insert.get(), 9, checksum(view_of(path, entry)));
        bind_text(sqlite, insert.get(), 10, entry.folder);
        stored = sqlite.step(insert.get()) == SQLITE_DONE;
    }
    if (!stored || execute(sqlite, db_.get(), "COMMIT") != SQLITE_OK) {
        disable(sqlite.errmsg(db_.get()));
        execute(sqlite, db_.get(), "ROLLBACK");
    }
}

void ScanCache::drop_gone(const std::vector<std::string_view>& bundles)
{
    const SqliteLibrary& sqlite = *sqlite_;
    if (!usable_)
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
    if (execute(sqlite, db_.get(), "BEGIN IMMEDIATE") != SQLITE_OK) {
        disable(sqlite.errmsg(db_.get()));
        return;
    }
    const Statement remove = prepare(sqlite, db_.get(), "DELETE FROM entries WHERE canonical = ?");
    for (const std::string_view canonical : gone) {
        if (!remove)
            break;
        sqlite.reset(remove.get());
        bind_text(sqlite, remove.get(), 1, canonical);
        sqlite.step(remove.get());
    }
    if (!remove || execute(sqlite, db_.get(), "COMMIT") != SQLITE_OK) {
        disable(sqlite.errmsg(db_.get()));
        execute(sqlite, db_.get(), "ROLLBACK");
    }
}

}  // namespace scan_all
