// SPDX-License-Identifier: GPL-3.0-or-later
// --cache: a module is scanned again exactly when something its result
// depends on changed; a cached line is the fresh line with "cached":true;
// nothing finished is lost, damage is never trusted. The scans are counted
// by a recording stand-in in front of the real scanner.
#include "sandbox/namespaces.h"
#include "sandbox/policy/landlock_ruleset.h"
#include "tests/scan_all/scan_all_run.h"
#include "tests/support/temp_dir.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <tuple>
#include <unistd.h>

namespace scan_all_test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Returns the file's bytes unchanged. A file that cannot be opened gives an empty string and no
// test failure, which matters for the scan log and for a started run's output: both are read while
// polling, possibly before another process has created them.
std::string read_all(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Truncates an existing file in place, so its inode stays the same; rewrite_keeping_size_and_time
// depends on that, while replace_keeping_size_and_time writes to a new name instead. The stream is
// a temporary that closes at the end of the statement, so a stat or utimensat that follows sees
// the complete contents.
void write_file(const fs::path& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// Sets a file's access and modification times to those of `times`.
void set_times(const fs::path& path, const struct stat& times)
{
    // utimensat takes the access time first and the modification time second. Setting them moves
    // the file's change time to now, and no call can put that one back, so it is the trace these
    // helpers leave behind.
    const timespec both[2] = {times.st_atim, times.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), both, 0), 0) << path;
}

// Follows symbolic links. The check is an EXPECT because a function that returns a value cannot
// use ASSERT; after a failed stat the caller goes on with a zeroed struct and the test is already
// marked as failed.
struct stat stat_of(const fs::path& path)
{
    struct stat info{};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info;
}

// The same bytes and times in a new file put in its place (a new inode).
void replace_keeping_size_and_time(const fs::path& path)
{
    // Taken before the file is read, since reading may move the access time. The copy gets its
    // times while it still has its temporary name, and the rename within the same folder then
    // swaps it in, in one step. Writing over the path directly would have kept the old inode.
    const struct stat before = stat_of(path);
    const fs::path copy = path.string() + ".new";
    write_file(copy, read_all(path));
    set_times(copy, before);
    fs::rename(copy, path);
}

// Other bytes of the same length written into the same file, its times put
// back (`touch -d`): only the change time tells.
void rewrite_keeping_size_and_time(const fs::path& path, const std::string& text)
{
    // The times must be read before write_file changes them. The length check guards the premise
    // of the cases that use this helper: were the sizes different, a key that looked only at size
    // and modification time would notice the change too. For example, the two moduleinfo texts,
    // with "one" and "two", are 15 bytes each. The ASSERT leaves only this helper, not the calling
    // test.
    const struct stat before = stat_of(path);
    ASSERT_EQ(static_cast<off_t>(text.size()), before.st_size);
    write_file(path, text);
    set_times(path, before);
}

// A null times argument sets both the access and the modification time to the current time; the
// contents and the inode stay as they are.
void touch(const fs::path& path)
{
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), nullptr, 0), 0) << path;
}

// Runs SQL on a cache as another program would.
void alter_database(const fs::path& database, const std::string& sql)
{
    // sqlite3_exec runs several statements separated by semicolons, so one call can drop a table
    // and create another. The result is asserted last on purpose: ASSERT returns at once, and by
    // then the message has been copied and freed and the connection closed, so the next run of the
    // program does not meet a database still held open here.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(database.c_str(), &db), SQLITE_OK);
    char* message = nullptr;
    const int code = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message);
    const std::string text = message ? message : "";
    sqlite3_free(message);
    sqlite3_close(db);
    ASSERT_EQ(code, SQLITE_OK) << text;
}

// A line with its "cached" member set to `cached`, for comparing a cached
// line with a fresh one.
// `line` without its "fingerprint" member, which a run without a cache has
// not, and which changes with the module.
std::string without_fingerprint(std::string line)
{
    // Cuts a span of fixed length, 33 characters: the comma, the quoted name, the colon and a
    // quoted value of 16 characters. If the length of the fingerprint changes, the sample text
    // below must change with it, or part of the value stays in the line. A line without the member
    // comes back unchanged, so both sides of a comparison may be passed through here.
    const std::size_t at = line.find(",\"fingerprint\":\"");
    if (at != std::string::npos)
        line.erase(at, std::string(",\"fingerprint\":\"0123456789abcdef\"").size());
    return line;
}

// Works on the text and not on parsed JSON, so that comparisons also cover member order and
// formatting. "cached" has to be the last member: {"path":"a","cached":false} with `cached` true
// becomes {"path":"a","cached":true}. Any other ending gets a marker appended, which makes the
// comparison fail with a readable reason.
std::string with_cached(std::string line, bool cached)
{
    const std::string fresh = ",\"cached\":false}";
    const std::string kept = ",\"cached\":true}";
    // Picks the ending to strip. When the line does not end in the true form the false form is
    // only assumed here; the check that follows confirms it before anything is cut off.
    const std::string& from = line.size() >= kept.size() && line.compare(line.size() - kept.size(), kept.size(), kept) == 0
                                  ? kept
                                  : fresh;
    if (line.size() < from.size() || line.compare(line.size() - from.size(), from.size(), from) != 0)
        return line + " <no cached member at the end>";
    line.resize(line.size() - from.size());
    return line + (cached ? kept : fresh);
}

class Cache : public testing::Test
{
protected:
    void SetUp() override
    {
        adopt_orphans();
        collect_leftover_children();
        root_ = dir_.path();
        cache_ = root_ / "cache";
        log_ = root_ / "scans.log";
        scanner_ = (root_ / "scanner.sh").string();
        fs::copy_file(RECORDING_SCANNER_PATH, scanner_);
        fs::create_directories(root_ / "bundles");
        ::setenv("SCAN_LOG", log_.c_str(), 1);
        ::setenv("REAL_SCANNER", PLUGIN_SCAN_MODULE_PATH, 1);
        ::unsetenv("SCAN_DELAY");
    }

    // Runs after a failed ASSERT as well, so processes left over from one test are not carried
    // into the next.
    void TearDown() override { collect_leftover_children(); }

    // A copy of a fixture module, under a name of its own (the binary is
    // named after the bundle).
    std::string bundle(const std::string& fixture_name, const std::string& name, fs::path folder = {})
    {
        // The parent folder must exist already, since the copy creates only the bundle folder
        // itself. A name can be used once per folder within a test: the copy is made without an
        // overwrite option, so a second one throws on the first file that is already there.
        const fs::path target = (folder.empty() ? root_ / "bundles" : folder) / (name + ".vst3");
        fs::copy(fixture(fixture_name), target, fs::copy_options::recursive);
        const fs::path binaries = target / "Contents" / "x86_64-linux";
        fs::rename(binaries / (fixture_name + ".so"), binaries / (name + ".so"));
        return target.string();
    }

    // Applies the naming rule that bundle() sets up: /x/hang.vst3 gives
    // /x/hang.vst3/Contents/x86_64-linux/hang.so. It computes a path only and does not look at the
    // disk.
    fs::path binary_of(const std::string& bundle_path)
    {
        const fs::path folder = fs::path(bundle_path) / "Contents" / "x86_64-linux";
        return folder / (fs::path(bundle_path).stem().string() + ".so");
    }

    // The stand-in scanner writes its log and runs the real one outside
    // what the scan sandbox lets a scan touch: these runs go without it.
    std::vector<std::string> cache_args(const std::vector<std::string>& args, const std::string& scanner = {})
    {
        // An empty `scanner` stands for the fixture's recording copy. `args` goes last and may
        // hold further options as well as module paths; empty `args` names no module, which makes
        // the program look for the installed ones.
        std::vector<std::string> all = {"--no-sandbox", "--cache", cache_.string(), "--scanner",
                                        scanner.empty() ? scanner_ : scanner};
        all.insert(all.end(), args.begin(), args.end());
        return all;
    }

    test_support::ProcessResult run(const std::vector<std::string>& args, const std::string& scanner = {})
    {
        return run_scan_all(cache_args(args, scanner));
    }

    // The lines of a run without the cache, through the same scanner.
    std::vector<std::string> fresh_lines(const std::vector<std::string>& args, const std::string& scanner = {})
    {
        // With the default scanner these runs are written to the scan log too. A test that counts
        // scans must therefore take its count before calling this, or measure from a count taken
        // afterwards.
        std::vector<std::string> all = {"--no-sandbox", "--scanner", scanner.empty() ? scanner_ : scanner};
        all.insert(all.end(), args.begin(), args.end());
        return lines_of(run_scan_all(all).out);
    }

    // One entry for each scan started, in the order of the starts; with more than one job that
    // order can vary from run to run.
    std::vector<std::string> scans() { return lines_of(read_all(log_)); }

    // Compares whole log lines, so `path` must be spelled exactly as it was given to the program.
    // The total stays 0 for a module that was answered from the cache.
    std::size_t scans_of(const std::string& path)
    {
        const std::vector<std::string> all = scans();
        return static_cast<std::size_t>(std::count(all.begin(), all.end(), path));
    }

    fs::path database() const { return cache_ / "scan-cache.sqlite"; }

    // Returns the first column of every row. The checks are EXPECTs because the function returns a
    // value, so the loop tests `statement` itself: after a failed prepare it is null and the
    // result is empty.
    std::vector<std::string> query_column(const std::string& sql)
    {
        std::vector<std::string> values;
        sqlite3* db = nullptr;
        EXPECT_EQ(sqlite3_open(database().c_str(), &db), SQLITE_OK);
        sqlite3_stmt* statement = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
        while (statement && sqlite3_step(statement) == SQLITE_ROW) {
            // Reads the value as raw bytes with an explicit length, as paths are stored as blobs
            // and need not end in a zero byte. SQLite returns a null pointer for NULL and for an
            // empty blob; the fallback to "" with length 0 keeps that from reaching the string
            // constructor.
            const auto* text = static_cast<const char*>(sqlite3_column_blob(statement, 0));
            values.emplace_back(text ? text : "", static_cast<std::size_t>(sqlite3_column_bytes(statement, 0)));
        }
        sqlite3_finalize(statement);
        sqlite3_close(db);
        return values;
    }

    test_support::TempDir dir_{"plugin_scan_all_cache."};
    fs::path root_, cache_, log_;
    std::string scanner_;
};

// Malformed text yields a discarded value instead of an exception from the parser. The result is a
// fresh, non-const object, so asking it for a member it lacks gives null, which equals neither
// true nor false: a line without "cached" fails a check for either.
json parsed(const std::string& line)
{
    return json::parse(line, nullptr, false);
}

// --- What changes the key ---------------------------------------------------

struct Module
{
    // The path given to the program. A change that renames the bundle must store the new path
    // here, because the run after the change uses it.
    std::string path;
    // The scanner for the runs after the change. The two runs before it use the fixture's
    // scanner_, so assigning another path here is itself the change being tested.
    std::string scanner;
};

// One row of the table of changes. `prepare` acts before the first run and so becomes part of what
// the cache has seen; `change` acts once the entry is known to be valid.
struct ChangeCase
{
    // Becomes part of the test's name, so it may hold only letters, digits and underscores and
    // must be unique in the table.
    std::string name;
    std::function<void(Module&)> prepare;  // before the first run; may be empty
    std::function<void(Module&)> change;
    // Decides the expected "cached" member and the expected scan count together: true means 2
    // scans in all, false means 1.
    bool rescanned;
};

// GoogleTest prints the parameter when a test fails; without this operator it would show the bytes
// of the struct.
std::ostream& operator<<(std::ostream& out, const ChangeCase& c) { return out << c.name; }

// Takes the parameter from WithParamInterface and not from TestWithParam, because the latter
// derives from testing::Test itself and Cache already brings that base.
class CacheChanges : public Cache, public testing::WithParamInterface<ChangeCase>
{
};

fs::path binary_folder(const Module& module) { return fs::path(module.path) / "Contents" / "x86_64-linux"; }
// The file name is fixed to match the bundle name "changes" that the test uses, so this no longer
// finds the binary after a case has renamed the bundle.
fs::path binary(const Module& module) { return binary_folder(module) / "changes.so"; }
fs::path moduleinfo(const Module& module) { return fs::path(module.path) / "Contents" / "Resources" / "moduleinfo.json"; }

// Serves both as a `change`, where the file appears after the first key was made, and as a
// `prepare`, where the file is already in that key and is then altered or removed.
void add_moduleinfo(Module& module)
{
    fs::create_directories(moduleinfo(module).parent_path());
    write_file(moduleinfo(module), "{\"Name\":\"one\"}\n");
}

// Works in three stages: a first run that must scan, a second that must answer from the cache,
// then the change and a third run. Without the second run, a cache that kept nothing would pass
// all the cases that expect a new scan.
TEST_P(CacheChanges, RescanExactlyWhenTheKeyChanged)
{
    const ChangeCase& c = GetParam();
    Module module{bundle("basic", "changes"), scanner_};
    if (c.prepare)
        c.prepare(module);
    const auto first = run({module.path});
    ASSERT_EQ(first.exit_status, 0) << first.err;
    ASSERT_EQ(parsed(lines_of(first.out).at(0))["cached"], false);
    const auto unchanged = run({module.path});
    ASSERT_EQ(parsed(lines_of(unchanged.out).at(0))["cached"], true) << "nothing changed yet";
    ASSERT_EQ(scans().size(), 1u);

    c.change(module);
    // Given the scanner from `module`, not the default, since a case may have switched it.
    const auto after = run({module.path}, module.scanner);
    EXPECT_EQ(after.exit_status, 0) << after.err;
    const std::vector<std::string> lines = lines_of(after.out);
    ASSERT_EQ(lines.size(), 1u) << after.out;
    EXPECT_EQ(parsed(lines[0])["cached"], !c.rescanned) << lines[0];
    // Counted here because fresh_lines below can add a scan of its own to the log.
    EXPECT_EQ(scans().size(), c.rescanned ? 2u : 1u);
    // Cached or not, the line is what a fresh scan prints.
    const std::vector<std::string> fresh = fresh_lines({module.path}, module.scanner);
    ASSERT_EQ(fresh.size(), 1u);
    // The fingerprint is removed because the run without a cache prints none. The fresh line ends
    // in "cached":false, so the expected value is written into it before the two are compared as
    // text.
    EXPECT_EQ(without_fingerprint(lines[0]), with_cached(fresh[0], !c.rescanned));
}

INSTANTIATE_TEST_SUITE_P(
    Table, CacheChanges,
    testing::Values(
        ChangeCase{"nothing_changed", {}, [](Module&) {}, false},
        ChangeCase{"binary_touched", {}, [](Module& m) { touch(binary(m)); }, true},
        ChangeCase{"binary_replaced_with_same_size_and_time", {},
                   [](Module& m) { replace_keeping_size_and_time(binary(m)); }, true},
        ChangeCase{"binary_rewritten_in_place_with_same_size_and_time", {},
                   [](Module& m) { rewrite_keeping_size_and_time(binary(m), read_all(binary(m))); }, true},
        ChangeCase{"library_added_beside_the_binary", {},
                   [](Module& m) { write_file(binary_folder(m) / "libhelper.so", "not loaded"); }, true},
        // A plain scan reads no moduleinfo.json (--moduleinfo runs do: the key table).
        ChangeCase{"moduleinfo_added", {}, add_moduleinfo, false},
        ChangeCase{"moduleinfo_changed_with_same_size_and_time", add_moduleinfo,
                   [](Module& m) { rewrite_keeping_size_and_time(moduleinfo(m), "{\"Name\":\"two\"}\n"); }, false},
        ChangeCase{"moduleinfo_removed", add_moduleinfo, [](Module& m) { fs::remove(moduleinfo(m)); }, false},
        // The scanner counts by its contents, not by its path or times.
        ChangeCase{"scanner_copied_elsewhere", {},
                   [](Module& m) {
                       const std::string other = m.scanner + ".other";
                       fs::copy_file(m.scanner, other);
                       m.scanner = other;
                   },
                   false},
        ChangeCase{"scanner_rewritten_with_the_same_bytes", {},
                   [](Module& m) { rewrite_keeping_size_and_time(m.scanner, read_all(m.scanner)); }, false},
        ChangeCase{"scanner_one_byte_changed_with_same_size_and_time", {},
                   [](Module& m) {
                       std::string text = read_all(m.scanner);
                       const std::size_t at = text.find("Stands");
                       ASSERT_NE(at, std::string::npos);
                       text[at] = 's';
                       rewrite_keeping_size_and_time(m.scanner, text);
                   },
                   true},
        ChangeCase{"bundle_renamed", {},
                   [](Module& m) {
                       const std::string renamed = fs::path(m.path).parent_path() / "renamed.vst3";
                       fs::rename(m.path, renamed);
                       fs::rename(fs::path(renamed) / "Contents" / "x86_64-linux" / "changes.so",
                                  fs::path(renamed) / "Contents" / "x86_64-linux" / "renamed.so");
                       m.path = renamed;
                   },
                   true},
        // The same path, now a link to the same files moved elsewhere.
        ChangeCase{"bundle_replaced_by_a_link_to_it", {},
                   [](Module& m) {
                       const std::string moved = m.path + ".moved";
                       fs::rename(m.path, moved);
                       fs::create_directory_symlink(moved, m.path);
                   },
                   true},
        // Outside what the scan reads: the entry stays valid.
        ChangeCase{"file_added_elsewhere_in_the_bundle", {},
                   [](Module& m) { write_file(fs::path(m.path) / "Contents" / "README", "notes"); }, false}),
    [](const testing::TestParamInfo<ChangeCase>& info) { return info.param.name; });

// --- Failures, time-outs, --rescan ------------------------------------------

TEST_F(Cache, CrasherIsNotRunAgainUntilAskedWithRescanFailed)
{
    // One crashing and one working module go through every run together, so that a retry of the
    // failure can be told from a retry of everything.
    const std::string crasher = bundle("entry_segfault", "crasher");
    const std::string good = bundle("basic", "good");
    const std::vector<std::string> modules = {crasher, good};
    const auto first = run(modules);
    ASSERT_EQ(first.exit_status, 0) << first.err;
    EXPECT_EQ(parsed(lines_of(first.out).at(0))["status"], "crashed");
    // Two repeats, to show that answering from an entry does not use it up. The cached crash must
    // match the first line in every byte except the "cached" member.
    for (int i = 0; i < 2; ++i) {
        const auto again = run(modules);
        const std::vector<std::string> lines = lines_of(again.out);
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[0], with_cached(lines_of(first.out)[0], true));
        EXPECT_EQ(parsed(lines[1])["cached"], true);
    }
    EXPECT_EQ(scans_of(crasher), 1u);

    // Only the crasher is scanned again, taking its count from 1 to 2 while the working module
    // stays at 1. Its line equals the very first one, fingerprint included, as the module has not
    // changed. The run after this shows that the new result was stored: the count stays at 2.
    const auto retried = run({"--rescan-failed", crasher, good});
    const std::vector<std::string> lines = lines_of(retried.out);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], lines_of(first.out)[0]) << "scanned again: the fresh line";
    EXPECT_EQ(parsed(lines[1])["cached"], true) << "an ok module is not a failure";
    EXPECT_EQ(scans_of(crasher), 2u);
    EXPECT_EQ(scans_of(good), 1u);
    EXPECT_EQ(parsed(lines_of(run(modules).out).at(0))["cached"], true);
    EXPECT_EQ(scans_of(crasher), 2u);
}

// Checks both halves of --rescan. It ignores valid entries, so two modules over two runs make 4
// scans; and it still writes its results, so the third run is answered from the cache and the
// total stays at 4.
TEST_F(Cache, RescanScansEverythingAndRefreshesTheEntries)
{
    const std::string good = bundle("basic", "good");
    const std::string empty = bundle("empty_factory", "empty");
    run({good, empty});
    const auto rescanned = run({"--rescan", good, empty});
    for (const std::string& line : lines_of(rescanned.out))
        EXPECT_EQ(parsed(line)["cached"], false) << line;
    EXPECT_EQ(scans_of(good), 2u);
    EXPECT_EQ(scans_of(empty), 2u);
    const auto after = run({good, empty});
    for (const std::string& line : lines_of(after.out))
        EXPECT_EQ(parsed(line)["cached"], true) << line;
    EXPECT_EQ(scans().size(), 4u);
}

// A first time-out is tried again at the next run; a second one under the
// same key is kept. A new key starts the count afresh.
TEST_F(Cache, TimeoutIsRetriedOnceThenKept)
{
    const std::string hang = bundle("entry_hangs", "hang");
    // Does one run and returns whether the line came from the cache. The checks are EXPECTs
    // because the lambda returns a value; should no line be printed, at() throws and the test
    // fails there.
    const auto timed = [&](const std::string& what) {
        SCOPED_TRACE(what);
        const auto result = run({"--timeout", "0.2", hang});
        const std::vector<std::string> lines = lines_of(result.out);
        EXPECT_EQ(lines.size(), 1u);
        EXPECT_EQ(parsed(lines.at(0))["status"], "timeout");
        return parsed(lines.at(0))["cached"].get<bool>();
    };
    EXPECT_FALSE(timed("first run"));
    EXPECT_FALSE(timed("second run: retried"));
    EXPECT_TRUE(timed("third run: kept like a crash"));
    // Three runs but two scans: the first time-out was not accepted as final, the second was.
    // Touching the binary makes a new key and the same pattern repeats, so the total becomes 4 and
    // not 3, as it would if the earlier time-outs still counted.
    EXPECT_EQ(scans_of(hang), 2u);
    touch(binary_of(hang));
    EXPECT_FALSE(timed("new key"));
    EXPECT_FALSE(timed("new key, retried"));
    EXPECT_TRUE(timed("new key, kept"));
    EXPECT_EQ(scans_of(hang), 4u);
}

// --- Kinds of line side by side ----------------------------------------------

// A module's plain, described and checked lines are kept side by side: a run
// of each kind answers from its own entry, whichever ran last, and only the
// first run of each kind scans.
TEST_F(Cache, EachKindOfLineHasItsOwnEntry)
{
    const std::string module = bundle("instance_full", "full");
    const std::vector<std::pair<std::string, std::vector<std::string>>> kinds = {
        {"plain", {}}, {"described", {"--describe"}}, {"checked", {"--moduleinfo", "check"}}};
    std::map<std::string, std::string> first;
    for (int round = 0; round < 3; ++round) {
        for (const auto& [kind, options] : kinds) {
            SCOPED_TRACE(kind + ", round " + std::to_string(round));
            std::vector<std::string> args = options;
            args.push_back(module);
            const auto result = run(args);
            ASSERT_EQ(result.exit_status, 0) << result.err;
            const std::vector<std::string> lines = lines_of(result.out);
            ASSERT_EQ(lines.size(), 1u) << result.out;
            if (round == 0) {
                EXPECT_EQ(parsed(lines[0])["cached"], false) << lines[0];
                first[kind] = lines[0];
            } else {
                EXPECT_EQ(lines[0], with_cached(first[kind], true));
            }
        }
    }
    EXPECT_EQ(parsed(first["described"])["description_end"], "described") << first["described"];
    EXPECT_EQ(parsed(first["checked"])["moduleinfo"], "absent") << first["checked"];
    // The probe described it: the scanner ran for the plain and checked runs alone.
    EXPECT_EQ(scans_of(module), 2u);
    // The kinds' lines are asked apart.
    EXPECT_EQ(run({"--list-cached", module}).out, with_cached(first["plain"], true) + "\n");
    EXPECT_EQ(run({"--list-cached", "--describe", module}).out, with_cached(first["described"], true) + "\n");
}

// --- Descriptions that failed ------------------------------------------------

// A described line where the probe did not describe the module comes from
// a plain scan, which here is ok; the description is retried as a failed
// scan is: a time-out at the next run (a second one under the same key is
// kept), a crash or a failure with --rescan-failed. A described module is
// kept for good.
struct DescriptionCase
{
    std::string name;
    std::string fixture;
    std::string end;  // description_end
    std::vector<std::pair<std::vector<std::string>, bool>> runs;  // options beyond --describe; cached
};

std::ostream& operator<<(std::ostream& out, const DescriptionCase& c) { return out << c.name; }

class CacheDescriptions : public Cache, public testing::WithParamInterface<DescriptionCase>
{
};

TEST_P(CacheDescriptions, AreRetriedAsFailedScansAre)
{
    const DescriptionCase& c = GetParam();
    const std::string module = bundle(c.fixture, c.name);
    std::size_t fallbacks = 0;  // plain scans after the probe
    for (std::size_t i = 0; i < c.runs.size(); ++i) {
        SCOPED_TRACE("run " + std::to_string(i));
        std::vector<std::string> args = {"--describe", "--timeout", "0.5"};
        args.insert(args.end(), c.runs[i].first.begin(), c.runs[i].first.end());
        args.push_back(module);
        const auto result = run(args);
        ASSERT_EQ(result.exit_status, 0) << result.err;
        const std::vector<std::string> lines = lines_of(result.out);
        ASSERT_EQ(lines.size(), 1u) << result.out;
        const json line = parsed(lines[0]);
        EXPECT_EQ(line["description_end"], c.end) << lines[0];
        EXPECT_EQ(line["status"], "ok") << lines[0];
        EXPECT_EQ(line["cached"], c.runs[i].second) << lines[0];
        if (!c.runs[i].second && c.end != "described")
            ++fallbacks;
        EXPECT_EQ(scans_of(module), fallbacks);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, CacheDescriptions,
    testing::Values(
        DescriptionCase{"probe_timeout", "instance_compatibility_hangs", "timeout",
                        {{{}, false}, {{}, false}, {{}, true}, {{}, true}, {{"--rescan-failed"}, false}}},
        DescriptionCase{"probe_crashed", "instance_compatibility_crashes", "crashed",
                        {{{}, false}, {{}, true}, {{}, true}, {{"--rescan-failed"}, false}, {{}, true}}},
        DescriptionCase{"probe_failed", "instance_no_controller", "failed",
                        {{{}, false}, {{}, true}, {{"--rescan-failed"}, false}, {{}, true}}},
        DescriptionCase{"described", "instance_full", "described",
                        {{{}, false}, {{}, true}, {{"--rescan-failed"}, true}}}),
    [](const testing::TestParamInfo<DescriptionCase>& info) { return info.param.name; });

// --- The programs, by their contents -----------------------------------------

// A copy of plugin_scan_all with copies of the programs it runs beside it,
// as an installation has them; each case changes one of them as a package
// manager may (a hard link made to it, its mode changed, put in place anew
// with the same bytes) or changes its bytes (one appended: the program still
// runs). Only the last turns the entries cold.
struct ProgramCase
{
    std::string name;
    std::string program;  // the file beside plugin_scan_all to change
    std::function<void(const fs::path& program)> change;
    bool rescanned;
};

std::ostream& operator<<(std::ostream& out, const ProgramCase& c) { return out << c.name; }

class CachePrograms : public Cache, public testing::WithParamInterface<ProgramCase>
{
};

TEST_P(CachePrograms, CountByTheirContentsAlone)
{
    const ProgramCase& c = GetParam();
    const fs::path installed = root_ / "bin";
    fs::create_directories(installed);
    const fs::path built = fs::path(PLUGIN_SCAN_ALL_PATH).parent_path();
    for (const char* name : {"plugin_scan_all", "plugin_scan_module", "plugin_probe", "plugin_sandbox"})
        fs::copy_file(built / name, installed / name);
    const std::string module = bundle("instance_full", "full");
    const bool describe = c.program == "plugin_probe";
    const auto cached = [&] {
        std::vector<std::string> argv = {(installed / "plugin_scan_all").string(), "--cache", cache_.string()};
        if (describe)
            argv.push_back("--describe");
        argv.push_back(module);
        test_support::ProcessOptions options;
        options.argv = argv;
        const test_support::ProcessResult result = test_support::run_process(options);
        EXPECT_EQ(result.exit_status, 0) << result.err;
        const json line = parsed(result.out);
        EXPECT_TRUE(line.is_object()) << result.out;
        if (describe) {
            EXPECT_EQ(line.value("description_end", ""), "described") << result.out;
        }
        return line.is_object() && line.value("cached", false);
    };
    ASSERT_FALSE(cached());
    ASSERT_TRUE(cached());
    c.change(installed / c.program);
    EXPECT_EQ(cached(), !c.rescanned);
}

void hard_link_elsewhere(const fs::path& program)
{
    fs::create_directories(program.parent_path().parent_path() / "other");
    fs::create_hard_link(program, program.parent_path().parent_path() / "other" / program.filename());
}

void change_mode(const fs::path& program)
{
    fs::permissions(program, fs::perms::owner_all);
}

// As an installer writes a program: a new file renamed into place.
void install_anew(const fs::path& program)
{
    const fs::path next = program.string() + ".new";
    fs::copy_file(program, next);
    fs::rename(next, program);
}

void append_a_byte(const fs::path& program)
{
    std::ofstream(program, std::ios::binary | std::ios::app) << '\0';
}

std::vector<ProgramCase> program_cases()
{
    std::vector<ProgramCase> cases;
    for (const char* program : {"plugin_scan_module", "plugin_probe", "plugin_sandbox"}) {
        const std::string name = std::string(program).substr(std::string("plugin_").size());
        cases.push_back({name + "_hard_linked", program, hard_link_elsewhere, false});
        cases.push_back({name + "_chmod", program, change_mode, false});
        cases.push_back({name + "_installed_anew", program, install_anew, false});
        cases.push_back({name + "_one_byte_more", program, append_a_byte, true});
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Table, CachePrograms, testing::ValuesIn(program_cases()),
                         [](const testing::TestParamInfo<ProgramCase>& info) { return info.param.name; });

// --- Damage -----------------------------------------------------------------

struct DamageCase
{
    std::string name;
    std::function<void(const fs::path& database)> damage;
    // The placeholder also steers the test: with it, only the first module's entry is expected to
    // be lost; without it, the whole cache counts as lost and all three modules must be scanned
    // again.
    std::string warning;  // expected in the one warning line; @PATH@: the first module
};

std::ostream& operator<<(std::ostream& out, const DamageCase& c) { return out << c.name; }

class CacheDamage : public Cache, public testing::WithParamInterface<DamageCase>
{
};

TEST_P(CacheDamage, IsNeverTrustedAndIsRepaired)
{
    const DamageCase& c = GetParam();
    const std::vector<std::string> modules = {bundle("basic", "one"), bundle("entry_segfault", "two"),
                                              bundle("two_audio", "three")};
    const auto first = run(modules);
    ASSERT_EQ(first.exit_status, 0) << first.err;
    ASSERT_EQ(lines_of(first.out).size(), 3u);

    c.damage(database());
    const auto damaged = run(modules);
    EXPECT_EQ(damaged.exit_status, 0) << damaged.err;
    const std::vector<std::string> err = lines_of(without_named_problems(damaged.err));
    ASSERT_EQ(err.size(), 2u) << damaged.err;
    std::string warning = c.warning;
    if (const std::size_t at = warning.find("@PATH@"); at != std::string::npos)
        warning.replace(at, 6, modules[0]);
    EXPECT_EQ(err[0].rfind("plugin_scan_all: cache ", 0), 0u) << err[0];
    EXPECT_NE(err[0].find(warning), std::string::npos) << err[0];
    EXPECT_EQ(err[1].rfind("plugin_scan_all: scanned 3 of 3 modules", 0), 0u) << err[1];
    // Every damaged entry is scanned again and prints its fresh line.
    const std::vector<std::string> lines = lines_of(damaged.out);
    ASSERT_EQ(lines.size(), 3u);
    const bool whole_file = c.warning.find("@PATH@") == std::string::npos;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const bool rescanned = whole_file || i == 0;
        EXPECT_EQ(lines[i], with_cached(lines_of(first.out)[i], !rescanned)) << i;
    }

    const auto repaired = run(modules);
    EXPECT_EQ(lines_of(without_named_problems(repaired.err)).size(), 1u) << repaired.err;
    for (std::size_t i = 0; i < lines.size(); ++i)
        EXPECT_EQ(lines_of(repaired.out).at(i), with_cached(lines_of(first.out)[i], true));
}

// Cutting at 4096 bytes leaves the start of the file, where SQLite keeps its header, so it is
// still recognised as a database but a broken one. The garbage case has no such header and gets
// the other message.
void truncate_to(const fs::path& path, off_t size)
{
    ASSERT_EQ(::truncate(path.c_str(), size), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Table, CacheDamage,
    testing::Values(
        DamageCase{"truncated",
                   [](const fs::path& db) { truncate_to(db, 4096); },
                   "is damaged (database disk image is malformed); setting it aside and starting afresh"},
        DamageCase{"garbage",
                   [](const fs::path& db) { write_file(db, std::string(12288, 'x')); },
                   "is damaged (file is not a database); setting it aside and starting afresh"},
        DamageCase{"another_format_version",
                   [](const fs::path& db) { alter_database(db, "PRAGMA user_version = 8"); },
                   "has format version 8, not 7; starting it afresh"},
        DamageCase{"entry_key_altered",
                   [](const fs::path& db) {
                       alter_database(db, 
                           "UPDATE entries SET key = CAST(key || 'x' AS BLOB) WHERE CAST(path AS TEXT) LIKE '%/one.vst3'");
                   },
                   "cache entry for '@PATH@' is damaged; scanning it again"},
        DamageCase{"entry_status_altered",
                   [](const fs::path& db) {
                       alter_database(db, 
                           "UPDATE entries SET status = 'crashed' WHERE CAST(path AS TEXT) LIKE '%/one.vst3'");
                   },
                   "cache entry for '@PATH@' is damaged; scanning it again"},
        DamageCase{"entry_line_altered",
                   [](const fs::path& db) {
                       alter_database(db, 
                           "UPDATE entries SET members = CAST(replace(CAST(members AS TEXT), 'Basic', 'Other') AS BLOB)"
                           " WHERE CAST(path AS TEXT) LIKE '%/one.vst3'");
                   },
                   "cache entry for '@PATH@' is damaged; scanning it again"},
        // The right version, but not the table this program makes.
        DamageCase{"entries_table_missing", [](const fs::path& db) { alter_database(db, "DROP TABLE entries"); },
                   "is damaged (its entries table is not the cache's); setting it aside and starting afresh"},
        DamageCase{"entries_table_with_a_column_more",
                   [](const fs::path& db) { alter_database(db, "ALTER TABLE entries ADD COLUMN extra BLOB"); },
                   "is damaged (its entries table is not the cache's); setting it aside and starting afresh"},
        DamageCase{"entries_table_with_other_columns",
                   [](const fs::path& db) {
                       alter_database(db, "DROP TABLE entries; CREATE TABLE entries (path BLOB PRIMARY KEY, line BLOB)");
                   },
                   "is damaged (its entries table is not the cache's); setting it aside and starting afresh"}),
    [](const testing::TestParamInfo<DamageCase>& info) { return info.param.name; });

// The durations kept from the last run order the starts; the output stays in
// list order.
TEST_F(Cache, LongestScanStartsFirstAndLinesStayInListOrder)
{
    // The slow module comes last in the list, so starting by duration and starting by list give
    // different orders. With --jobs 1 a single scan runs at a time, which makes the log an exact
    // record of the order.
    const std::vector<std::string> modules = {bundle("basic", "quick"), bundle("empty_factory", "also_quick"),
                                              bundle("entry_hangs", "slow")};
    run({"--jobs", "1", "--timeout", "0.3", modules[0], modules[1], modules[2]});
    EXPECT_EQ(scans(), modules) << "no durations yet: list order";
    // Starts the log afresh, so that the next reading holds the second run only. That run needs
    // --rescan: otherwise the two quick modules would be answered from the cache and would not
    // appear in the log.
    fs::remove(log_);
    const auto again = run({"--jobs", "1", "--timeout", "0.3", "--rescan", modules[0], modules[1], modules[2]});
    const std::vector<std::string> started = scans();
    ASSERT_EQ(started.size(), 3u);
    // Only the first start is checked, because the two quick modules may take nearly the same time
    // and come in either order.
    EXPECT_EQ(started[0], modules[2]) << "the one that took longest last time";
    const std::vector<std::string> lines = lines_of(again.out);
    ASSERT_EQ(lines.size(), 3u);
    for (std::size_t i = 0; i < lines.size(); ++i)
        EXPECT_EQ(parsed(lines[i])["path"], modules[i]);
}

// --- Unusable cache folders -------------------------------------------------

TEST_F(Cache, UnusableFolderIsOneLineAndStatusOneBeforeAnyScan)
{
    const std::string module = bundle("basic", "one");
    const fs::path file = root_ / "a-file";
    write_file(file, "not a folder");
    std::vector<std::pair<std::string, std::string>> cases = {
        {file.string(), "plugin_scan_all: cannot use the cache folder '" + file.string() + "': Not a directory\n"},
        {(file / "below").string(),
         "plugin_scan_all: cannot use the cache folder '" + (file / "below").string() + "': Not a directory\n"},
    };
    // A folder that cannot be written: root writes through permissions, not
    // through the immutable attribute.
    const fs::path locked = root_ / "locked";
    fs::create_directories(locked);
    const bool is_root = ::geteuid() == 0;
    const bool locked_ok = is_root ? std::system(("chattr +i '" + locked.string() + "' 2>/dev/null").c_str()) == 0
                                   : ::chmod(locked.c_str(), 0555) == 0;
    if (locked_ok)
        cases.push_back({locked.string(), "plugin_scan_all: cannot use the cache '" + locked.string()
                                              + "/scan-cache.sqlite': "
                                              + (is_root ? "Operation not permitted" : "Permission denied") + "\n"});
    for (const auto& [dir, expected] : cases) {
        SCOPED_TRACE(dir);
        const auto result = run_scan_all({"--cache", dir, "--scanner", scanner_, module});
        EXPECT_EQ(result.exit_status, 1);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, expected);
    }
    if (locked_ok && is_root) {
        EXPECT_EQ(std::system(("chattr -i '" + locked.string() + "'").c_str()), 0);
    }
    EXPECT_EQ(scans().size(), 0u);
    if (!locked_ok)
        GTEST_SKIP() << "no way here to make a folder that cannot be written";
}

// A cache folder shared with others: nothing planted there is followed or
// trusted. The folder is made in a sticky world-writable one, as /tmp is; a
// planted link points at an empty file outside (which SQLite would take for
// a new database and write), which must stay as it was.
struct PlantCase
{
    // Not only a label: the test compares it with "sticky_world_writable_folder" to choose the
    // folder, so renaming that row means changing the comparison too.
    std::string name;
    bool warm_first;                          // a run makes the cache first
    bool needs_root;                          // gives files to another user
    std::function<void(const fs::path& dir, const fs::path& target)> plant;
    std::string reason;                       // of the line, after the file or folder
    bool about_folder;                        // the line names the folder, not the file
};

std::ostream& operator<<(std::ostream& out, const PlantCase& c) { return out << c.name; }

class CachePlanted : public Cache, public testing::WithParamInterface<PlantCase>
{
};

// Sets up a folder, plants one thing in it, and expects a single refusal line, exit status 1, no
// output and no new scan. The target outside must keep its contents, size and modification time,
// so that even a write which left it empty would show.
TEST_P(CachePlanted, IsRefusedWithOneLineBeforeAnyScan)
{
    const PlantCase& c = GetParam();
    if (c.needs_root && ::geteuid() != 0)
        GTEST_SKIP() << "only root gives a file to another user";
    const std::string module = bundle("basic", "one");
    const fs::path shared = root_ / "shared";
    fs::create_directories(shared);
    // Set with chmod because the mode a new folder gets is reduced by the umask. The leading 1 is
    // the sticky bit.
    ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
    // The shared folder itself as the cache folder, or one made in it.
    const bool shared_itself = c.name == "sticky_world_writable_folder";
    const fs::path dir = shared_itself ? shared : shared / "cache";
    const fs::path target = root_ / "target";
    write_file(target, "");
    const std::vector<std::string> args = {"--cache", dir.string(), "--scanner", scanner_, module};
    if (c.warm_first) {
        // Two successful runs before the plant show that the program accepts this folder as it
        // stands, so the refusal that follows is due to the planted item alone.
        ASSERT_EQ(run_scan_all(args).exit_status, 0);
        ASSERT_EQ(run_scan_all(args).exit_status, 0);
    } else {
        fs::create_directories(dir);
    }
    // Counted after the warming runs, so that scans they may have logged are not blamed on the
    // refused run.
    const std::size_t scanned = scans().size();
    const struct stat before = stat_of(target);
    c.plant(dir, target);

    const auto result = run_scan_all(args);
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.out, "");
    // Holds the opening quote only; the closing one is added where the full message is put
    // together below.
    const std::string named = c.about_folder ? "cache folder '" + dir.string()
                                             : "cache '" + (dir / "scan-cache.sqlite").string();
    EXPECT_EQ(result.err, "plugin_scan_all: cannot use the " + named + "': " + c.reason + "\n");
    EXPECT_EQ(scans().size(), scanned) << "nothing is scanned";
    EXPECT_EQ(read_all(target), "");
    const struct stat after = stat_of(target);
    EXPECT_EQ(after.st_size, before.st_size);
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
}

// fs::remove deletes a link itself and not what it points to, and a missing file is no error for
// it. The same helper therefore works in an empty folder and over the files of an existing cache.
void plant_link(const fs::path& link, const fs::path& target)
{
    fs::remove(link);
    fs::create_symlink(target, link);
}

INSTANTIATE_TEST_SUITE_P(
    Table, CachePlanted,
    testing::Values(
        PlantCase{"database_link", false, false,
                  [](const fs::path& dir, const fs::path& target) { plant_link(dir / "scan-cache.sqlite", target); },
                  "it is a symbolic link", false},
        PlantCase{"database_link_over_a_cache", true, false,
                  [](const fs::path& dir, const fs::path& target) { plant_link(dir / "scan-cache.sqlite", target); },
                  "it is a symbolic link", false},
        // SQLite opens its journal files without following a link.
        PlantCase{"wal_link", true, false,
                  [](const fs::path& dir, const fs::path& target) { plant_link(dir / "scan-cache.sqlite-wal", target); },
                  "unable to open database file", false},
        PlantCase{"shm_link", true, false,
                  [](const fs::path& dir, const fs::path& target) { plant_link(dir / "scan-cache.sqlite-shm", target); },
                  "unable to open database file", false},
        PlantCase{"sticky_world_writable_folder", false, false, [](const fs::path&, const fs::path&) {},
                  "its group or others can write to it (mode 1777)", true},
        PlantCase{"group_writable_folder", true, false,
                  [](const fs::path& dir, const fs::path&) { ASSERT_EQ(::chmod(dir.c_str(), 0775), 0); },
                  "its group or others can write to it (mode 0775)", true},
        PlantCase{"database_others_can_write", true, false,
                  [](const fs::path& dir, const fs::path&) {
                      // Mode 0646 lets others write but not the group, while the 0775 of the
                      // group-writable folder does the reverse. Between them the two rows test
                      // each permission bit on its own.
                      ASSERT_EQ(::chmod((dir / "scan-cache.sqlite").c_str(), 0646), 0);
                  },
                  "its group or others can write to it (mode 0646)", false},
        PlantCase{"folder_of_another_user", true, true,
                  [](const fs::path& dir, const fs::path&) { ASSERT_EQ(::chown(dir.c_str(), 4242, 4242), 0); },
                  "it belongs to user 4242, not to this user or root", true},
        PlantCase{"database_of_another_user", true, true,
                  [](const fs::path& dir, const fs::path&) {
                      ASSERT_EQ(::chown((dir / "scan-cache.sqlite").c_str(), 4242, 4242), 0);
                  },
                  "it belongs to user 4242, not to this user or root", false}),
    [](const testing::TestParamInfo<PlantCase>& info) { return info.param.name; });

// A warm cache of thousands of entries under a low limit of open files:
// the run answers from it and scans the rest, and never ends without its
// lines. The bundles hold an empty binary: each scan fails at once.
struct LimitCase
{
    std::string name;
    int open_files;      // ulimit -n of the warm run, when the program has only 0, 1 and 2 open
    std::size_t changed; // bundles whose binary changed since the cold run
};

std::ostream& operator<<(std::ostream& out, const LimitCase& c) { return out << c.name; }

class CacheUnderALimit : public Cache, public testing::WithParamInterface<LimitCase>
{
};

// Bundles of an empty binary in HOME's ~/.vst3; their binaries.
std::vector<fs::path> make_empty_bundles(const fs::path& home, int count)
{
    // The order of the result follows the numbers: element 0 is
    // home/.vst3/M0.vst3/Contents/x86_64-linux/M0.so, so a caller can change the first few modules
    // by index.
    std::vector<fs::path> binaries;
    for (int i = 0; i < count; ++i) {
        const std::string name = "M" + std::to_string(i);
        const fs::path folder = home / ".vst3" / (name + ".vst3") / "Contents" / "x86_64-linux";
        fs::create_directories(folder);
        binaries.push_back(folder / (name + ".so"));
        write_file(binaries.back(), "");
    }
    return binaries;
}

// plugin_scan_all with `args` under `ulimit -n limit`, with only the
// standard descriptors open, whatever the test inherited.
test_support::ProcessResult run_with_limit(int limit, const std::vector<std::string>& args)
{
    test_support::ProcessOptions options;
    // The shell receives the program as $0 and the arguments as "$@", so paths need no quoting
    // inside the command text. exec replaces the shell, which means the limit applies to the
    // program itself and the exit status is the program's own.
    options.argv = {"/bin/sh", "-c", "ulimit -n " + std::to_string(limit) + " && exec \"$0\" \"$@\"",
                    PLUGIN_SCAN_ALL_PATH};
    options.only_standard_descriptors = true;
    options.argv.insert(options.argv.end(), args.begin(), args.end());
    options.timeout_seconds = 240;
    return test_support::run_process(options);
}

// How many descriptors the program has open at its start beyond 0, 1 and 2
// (a sanitizer's run-time opens a few of its own): under too low a limit
// for any scan, it says.
int descriptors_beyond_the_standard_ones()
{
    // A limit of 11 is meant to be too low for any scan, so the program prints how many
    // descriptors it has open. The module path does not exist and only serves to give the program
    // something to do.
    const test_support::ProcessResult probe = run_with_limit(11, {"--", "/nonexistent.vst3"});
    const std::string said = " are open";
    const std::size_t end = probe.err.rfind(said);
    // Finds the blank before the number, so the text between the two positions is the count. If
    // the message says "5 are open", the substring is "5" and the result is 5 - 3 = 2. Should the
    // phrase be missing, the expectation fails and 0 is returned.
    const std::size_t start = end == std::string::npos ? end : probe.err.rfind(' ', end - 1);
    EXPECT_NE(start, std::string::npos) << probe.err;
    return start == std::string::npos ? 0 : std::stoi(probe.err.substr(start + 1, end - start - 1)) - 3;
}

// The same with `open_files` as the limit for a program that opens nothing
// more at its start.
test_support::ProcessResult run_under_limit(int open_files, const std::vector<std::string>& args)
{
    // Static, so the probe runs once per test process and later calls reuse its answer. With a
    // limit of 16 and 2 extra descriptors, the program is started with 18.
    static const int extra = descriptors_beyond_the_standard_ones();
    return run_with_limit(open_files + extra, args);
}

std::size_t cached_lines(const std::vector<std::string>& lines)
{
    std::size_t cached = 0;
    for (const std::string& line : lines)
        cached += parsed(line)["cached"] == true ? 1 : 0;
    return cached;
}

// Replaces HOME for as long as the object lives. Restoring it in the destructor covers the early
// return of a failed ASSERT, which would otherwise leave later tests with a home folder that has
// been deleted.
class WithHome
{
public:
    explicit WithHome(const fs::path& home)
    {
        const char* old = std::getenv("HOME");
        saved_ = old ? old : "";
        ::setenv("HOME", home.c_str(), 1);
    }
    ~WithHome() { ::setenv("HOME", saved_.c_str(), 1); }

private:
    std::string saved_;
};

TEST_P(CacheUnderALimit, AnswersFromTheCacheAndPrintsEveryLine)
{
    const LimitCase& c = GetParam();
    const fs::path home = root_ / "home";
    const std::vector<fs::path> binaries = make_empty_bundles(home, 3000);
    const WithHome with_home(home);
    const auto cold = run({});
    ASSERT_EQ(cold.exit_status, 0) << cold.err;
    const std::size_t modules = lines_of(cold.out).size();
    ASSERT_GE(modules, binaries.size());
    const std::size_t scanned = scans().size();
    for (std::size_t i = 0; i < c.changed; ++i) {
        struct stat times = stat_of(binaries[i]);
        times.st_mtim.tv_sec += 5;
        set_times(binaries[i], times);
    }

    const auto warm = run_under_limit(c.open_files, cache_args({}));
    EXPECT_EQ(warm.exit_status, 0) << warm.err;
    const std::vector<std::string> lines = lines_of(warm.out);
    ASSERT_EQ(lines.size(), modules) << warm.err;
    EXPECT_EQ(cached_lines(lines), modules - c.changed) << warm.err;
    EXPECT_EQ(scans().size() - scanned, c.changed);
    EXPECT_EQ(lines_of(without_named_problems(warm.err)).back().rfind("plugin_scan_all: scanned ", 0), 0u) << warm.err;
}

// The keys made under a low limit are those made without one: a module whose
// binary folder cannot be listed for want of descriptors is not kept under a
// key that says it has none.
TEST_F(Cache, KeysMadeUnderALimitHoldWithoutIt)
{
    const fs::path home = root_ / "home";
    make_empty_bundles(home, 3000);
    const WithHome with_home(home);
    // The other way round from the test above: here the run that makes the keys is the limited
    // one. If a shortage had slipped into a key, the run without a limit would work out a
    // different key and scan that module again, which the last two checks would show.
    const auto cold = run_under_limit(24, cache_args({}));
    ASSERT_EQ(cold.exit_status, 0) << cold.err;
    const std::size_t modules = lines_of(cold.out).size();
    const std::size_t scanned = scans().size();
    const auto warm = run({});
    EXPECT_EQ(warm.exit_status, 0) << warm.err;
    ASSERT_EQ(lines_of(warm.out).size(), modules);
    EXPECT_EQ(cached_lines(lines_of(warm.out)), modules);
    EXPECT_EQ(scans().size(), scanned);
}

INSTANTIATE_TEST_SUITE_P(Table, CacheUnderALimit,
                         testing::Values(LimitCase{"limit_16", 16, 3}, LimitCase{"limit_24", 24, 3}),
                         [](const testing::TestParamInfo<LimitCase>& info) { return info.param.name; });

// --- Killed runs and runs at once -------------------------------------------

struct StartedRun
{
    pid_t pid = -1;
    fs::path out, err;
};

// Starts the program without waiting for it. Output goes to files, which can be read while it is
// still running and after it was killed, and which cannot fill up and stall it as an unread pipe
// could. The caller must pass the result to wait_for to collect the process.
StartedRun start_scan_all(const std::vector<std::string>& args, const fs::path& out, const fs::path& err)
{
    std::vector<std::string> argv = {PLUGIN_SCAN_ALL_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    test_support::SpawnActions actions;
    actions.open(STDOUT_FILENO, out.string(), O_WRONLY | O_CREAT | O_TRUNC);
    actions.open(STDERR_FILENO, err.string(), O_WRONLY | O_CREAT | O_TRUNC);
    int error = 0;
    StartedRun run{test_support::spawn_process(argv, actions, &error), out, err};
    EXPECT_EQ(error, 0);
    return run;
}

// Returns the raw wait status, to be read with the WIFEXITED family of macros. A signal can
// interrupt waitpid before the child has ended, so that case is tried again.
int wait_for(const StartedRun& run)
{
    int status = 0;
    while (::waitpid(run.pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

TEST_F(Cache, KilledRunKeepsEveryFinishedResult)
{
    std::vector<std::string> modules;
    for (int i = 0; i < 8; ++i)
        modules.push_back(bundle("basic", "module" + std::to_string(i)));
    ::setenv("SCAN_DELAY", "0.3", 1);
    std::vector<std::string> args = cache_args({"--jobs", "2"});
    args.insert(args.end(), modules.begin(), modules.end());
    const StartedRun killed = start_scan_all(args, root_ / "killed.out", root_ / "killed.err");
    // Killed half way: three lines printed, the fifth scan started.
    const auto printed_so_far = [&] { return lines_of(read_all(root_ / "killed.out")).size(); };
    for (int waited = 0; (scans().size() < 5 || printed_so_far() < 3) && waited < 3000; ++waited)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_GE(scans().size(), 5u);
    ASSERT_GE(printed_so_far(), 3u);
    ::kill(killed.pid, SIGKILL);
    EXPECT_TRUE(WIFSIGNALED(wait_for(killed)));
    collect_leftover_children();  // its scanners, left behind
    // Results are kept before their lines are queued: what was printed is
    // kept, and perhaps more.
    const std::vector<std::string> printed = lines_of(read_all(killed.out));
    const std::size_t scans_before = scans().size();

    ::unsetenv("SCAN_DELAY");
    const auto second = run(modules);
    EXPECT_EQ(second.exit_status, 0) << second.err;
    const std::vector<std::string> lines = lines_of(second.out);
    ASSERT_EQ(lines.size(), modules.size());
    std::size_t cached = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const json line = parsed(lines[i]);
        EXPECT_EQ(line["path"], modules[i]);
        EXPECT_EQ(line["status"], "ok");
        cached += line["cached"].get<bool>() ? 1 : 0;
        // What the killed run printed was kept.
        if (i < printed.size()) {
            EXPECT_EQ(lines[i], with_cached(printed[i], true));
        }
    }
    EXPECT_GE(cached, 3u);
    EXPECT_EQ(scans().size() - scans_before, modules.size() - cached) << "only the unfinished ones are scanned";
}

TEST_F(Cache, TwoRunsAtOnceBothCompleteAndTheCacheStaysSound)
{
    std::vector<std::string> modules;
    for (int i = 0; i < 8; ++i)
        modules.push_back(bundle(i % 2 ? "entry_segfault" : "basic", "module" + std::to_string(i)));
    const std::vector<std::string> fresh = fresh_lines(modules);
    ::setenv("SCAN_DELAY", "0.05", 1);
    std::vector<std::string> args = cache_args({"--jobs", "3"});
    args.insert(args.end(), modules.begin(), modules.end());
    const StartedRun a = start_scan_all(args, root_ / "a.out", root_ / "a.err");
    const StartedRun b = start_scan_all(args, root_ / "b.out", root_ / "b.err");
    // Standard error has the summary and the uid that the copies of basic share, nothing more.
    for (const StartedRun* started : {&a, &b}) {
        const int status = wait_for(*started);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << read_all(started->err);
        EXPECT_EQ(lines_of(without_named_problems(read_all(started->err))).size(), 2u) << read_all(started->err);
        const std::vector<std::string> lines = lines_of(read_all(started->out));
        ASSERT_EQ(lines.size(), modules.size());
        for (std::size_t i = 0; i < lines.size(); ++i)
            EXPECT_EQ(with_cached(without_fingerprint(lines[i]), false), fresh[i]);
    }
    ::unsetenv("SCAN_DELAY");
    const std::size_t scans_before = scans().size();
    const auto after = run(modules);
    EXPECT_EQ(lines_of(without_named_problems(after.err)).size(), 2u) << after.err;
    const std::vector<std::string> lines = lines_of(after.out);
    ASSERT_EQ(lines.size(), modules.size());
    for (std::size_t i = 0; i < lines.size(); ++i)
        EXPECT_EQ(without_fingerprint(lines[i]), with_cached(fresh[i], true));
    EXPECT_EQ(scans().size(), scans_before);
    EXPECT_EQ(query_column("PRAGMA integrity_check"), std::vector<std::string>{"ok"});
}

// The --moduleinfo members are part of the line, and so of what is kept; a
// run with another --moduleinfo mode does not take the lines of the other,
// nor do they take each other's place.
TEST_F(Cache, ModuleinfoMembersAreKeptAndEachModeHasItsOwnEntry)
{
    const std::string module = bundle("basic", "one");
    const auto line_of = [&](const std::vector<std::string>& options) {
        std::vector<std::string> args = options;
        args.push_back(module);
        const std::vector<std::string> lines = lines_of(run(args).out);
        return lines.empty() ? std::string() : lines[0];
    };
    const std::string plain = line_of({});
    const std::string checked = line_of({"--moduleinfo", "check"});
    EXPECT_EQ(parsed(checked)["cached"], false) << checked;
    EXPECT_EQ(parsed(checked)["moduleinfo"], "absent") << checked;
    EXPECT_EQ(line_of({"--moduleinfo", "check"}), with_cached(checked, true));
    // Each mode has an entry of its own: neither takes the place of the other.
    EXPECT_EQ(line_of({}), with_cached(plain, true));
    EXPECT_EQ(line_of({"--moduleinfo", "check"}), with_cached(checked, true));
    EXPECT_EQ(scans_of(module), 2u);
    // A run that reads the module's moduleinfo.json has it in its key.
    const fs::path file = fs::path(module) / "Contents" / "Resources" / "moduleinfo.json";
    fs::create_directories(file.parent_path());
    write_file(file, "{\"Name\":\"one\"}\n");
    const std::string with_file = line_of({"--moduleinfo", "check"});
    EXPECT_EQ(parsed(with_file)["cached"], false) << with_file;
    EXPECT_NE(parsed(with_file)["moduleinfo"], "absent") << with_file;
    EXPECT_EQ(line_of({}), with_cached(plain, true)) << "a plain scan reads no moduleinfo.json";
    EXPECT_EQ(scans_of(module), 3u);
}

// --- Many entries ------------------------------------------------------------

// Enough entries that several threads read and check them, each its share of
// the rows: every module still gets its own entry's line, a changed one is
// scanned, a path given twice is answered twice, and a run over a few of the
// paths answers exactly those.
TEST_F(Cache, ManyEntriesReadByThreadsEachAnswerForTheirOwnModule)
{
    constexpr int kModules = 1200;
    std::vector<std::string> paths;
    for (int i = 0; i < kModules; ++i) {
        // Mostly bundles whose binary is empty (a quick failure), with a
        // working module every hundred, in folders of a hundred.
        const fs::path folder = root_ / "bundles" / ("folder" + std::to_string(i / 100));
        fs::create_directories(folder);
        const std::string name = "m" + std::to_string(i);
        if (i % 100 == 7) {
            paths.push_back(bundle("basic", name, folder));
            continue;
        }
        const fs::path binaries = folder / (name + ".vst3") / "Contents" / "x86_64-linux";
        fs::create_directories(binaries);
        write_file(binaries / (name + ".so"), "");
        paths.push_back((folder / (name + ".vst3")).string());
    }
    const auto cold = run(paths, PLUGIN_SCANNER_PATH);
    ASSERT_EQ(cold.exit_status, 0) << cold.err;
    const std::vector<std::string> cold_lines = lines_of(cold.out);
    ASSERT_EQ(cold_lines.size(), paths.size());
    EXPECT_EQ(parsed(cold_lines[7])["status"], "ok");

    const std::size_t changed = 613;
    touch(binary_of(paths[changed]));
    std::vector<std::string> twice = paths;
    twice.push_back(paths[7]);
    const auto warm = run(twice, PLUGIN_SCANNER_PATH);
    ASSERT_EQ(warm.exit_status, 0) << warm.err;
    const std::vector<std::string> warm_lines = lines_of(warm.out);
    ASSERT_EQ(warm_lines.size(), twice.size());
    for (std::size_t i = 0; i < paths.size(); ++i) {
        if (i != changed) {
            EXPECT_EQ(warm_lines[i], with_cached(cold_lines[i], true)) << i;
        }
    }
    // The module changed has the line of a fresh scan, under a new fingerprint.
    EXPECT_EQ(without_fingerprint(warm_lines[changed]), without_fingerprint(with_cached(cold_lines[changed], false)));
    EXPECT_NE(warm_lines[changed], cold_lines[changed]);
    EXPECT_EQ(warm_lines.back(), with_cached(cold_lines[7], true));
    EXPECT_NE(warm.err.find("; 1200 from the cache"), std::string::npos) << warm.err;

    const std::vector<std::string> few = {paths[1100], paths[7], paths[0]};
    const auto given = run(few, PLUGIN_SCANNER_PATH);
    ASSERT_EQ(given.exit_status, 0) << given.err;
    const std::vector<std::string> given_lines = lines_of(given.out);
    ASSERT_EQ(given_lines.size(), 3u);
    EXPECT_EQ(given_lines[0], with_cached(cold_lines[1100], true));
    EXPECT_EQ(given_lines[1], with_cached(cold_lines[7], true));
    EXPECT_EQ(given_lines[2], with_cached(cold_lines[0], true));
    EXPECT_NE(given.err.find("; 3 from the cache"), std::string::npos) << given.err;
}

// --- Which entries a run drops ----------------------------------------------

TEST_F(Cache, InstalledRunDropsGoneBundlesAndAGivenRunLeavesThem)
{
    const fs::path home = root_ / "home";
    fs::create_directories(home / ".vst3");
    const std::string kept = bundle("basic", "kept", home / ".vst3");
    const std::string removed = bundle("basic", "removed", home / ".vst3");
    const std::string elsewhere = bundle("basic", "elsewhere");
    const char* old_home = std::getenv("HOME");
    const std::string saved_home = old_home ? old_home : "";
    ::setenv("HOME", home.c_str(), 1);
    // Reads the stored paths straight from the database, because a dropped entry cannot be seen in
    // the program's output.
    const auto paths = [this] { return query_column("SELECT path FROM entries"); };
    const auto holds = [&](const std::string& path) {
        const std::vector<std::string> all = paths();
        return std::find(all.begin(), all.end(), path) != all.end();
    };

    EXPECT_EQ(run({}).exit_status, 0);
    // Adds an entry for a bundle outside the home folder, so that the cache holds installed and
    // given modules side by side.
    run({elsewhere});
    EXPECT_TRUE(holds(kept) && holds(removed) && holds(elsewhere));
    fs::remove_all(removed);
    fs::remove_all(elsewhere);
    run({kept});
    EXPECT_TRUE(holds(removed) && holds(elsewhere)) << "a run over given paths leaves other entries alone";
    // Without paths the run covers all installed modules and also clears out entries. Both bundles
    // deleted above lose theirs, including the one that was not under the home folder, while the
    // bundle still present keeps its entry.
    const auto installed = run({});
    EXPECT_EQ(installed.exit_status, 0) << installed.err;
    EXPECT_TRUE(holds(kept));
    EXPECT_FALSE(holds(removed));
    EXPECT_FALSE(holds(elsewhere));
    ::setenv("HOME", saved_home.c_str(), 1);
}

// --- For people -------------------------------------------------------------

TEST_F(Cache, TableShowsCrashesAndTimeoutsFirstAndWhatCameFromTheCache)
{
    const std::string good = bundle("basic", "good");
    const std::string crasher = bundle("entry_segfault", "crasher");
    const std::string hang = bundle("entry_hangs", "hang");
    // Puts only the working module into the cache, so the table below has one row from the cache
    // and two freshly scanned. It is also listed first in the next run, while the table must show
    // it last.
    run({good});
    const auto result = run({"--format", "table", "--timeout", "0.2", good, crasher, hang});
    EXPECT_EQ(result.exit_status, 0) << result.err;
    const std::vector<std::string> rows = lines_of(result.out);
    ASSERT_EQ(rows.size(), 4u) << result.out;
    EXPECT_EQ(rows[0].rfind("MODULE", 0), 0u);
    // Splits a row at blanks, so the indices hold only as long as no cell contains one: 0 is the
    // module, 1 the status and 4 whether the line came from the cache.
    const auto row_of = [&rows](std::size_t i) {
        std::istringstream words(rows.at(i));
        std::vector<std::string> cells((std::istream_iterator<std::string>(words)), std::istream_iterator<std::string>());
        return cells;
    };
    EXPECT_EQ(row_of(1)[0], crasher);
    EXPECT_EQ(row_of(1)[1], "crashed");
    EXPECT_EQ(row_of(1)[4], "no");
    EXPECT_EQ(row_of(2)[0], hang);
    EXPECT_EQ(row_of(2)[1], "timeout");
    EXPECT_EQ(row_of(3)[0], good);
    EXPECT_EQ(row_of(3)[1], "ok");
    EXPECT_EQ(row_of(3)[2], "1");
    EXPECT_EQ(row_of(3)[4], "yes");
    // The columns line up.
    const std::size_t status_column = rows[0].find("STATUS");
    // The search starts at the first blank, which is after the module's path. A short status such
    // as "ok" could otherwise be found inside the path and give a wrong column.
    for (std::size_t i = 1; i < rows.size(); ++i)
        EXPECT_EQ(rows[i].find(row_of(i)[1], rows[i].find(' ')), status_column) << rows[i];
}

// A cached line keeps the "sandbox" of the scan that made it. A run with
// the other setting takes an ok result as it is, but a crash only as its
// own: a module that crashes in the sandbox may not outside it.
TEST(CacheAndSandbox, AFailureAnswersOnlyARunWithTheSameSetting)
{
    if (const int error = sandbox::namespaces_available())
        GTEST_SKIP() << "no namespaces here: " << std::strerror(error);
    if (sandbox::landlock::kernel_abi() < 1)
        GTEST_SKIP() << "the kernel offers no Landlock";
    // Works without the Cache fixture, whose recording scanner has to run outside the sandbox.
    // There is no scan log here, so the "cached" member alone tells whether a module was scanned.
    test_support::TempDir dir("plugin_scan_all_cache_sandbox.");
    const std::string cache = (dir.path() / "cache").string();
    const std::vector<std::string> modules = {fixture("basic"), fixture("entry_segfault")};
    // (sandboxed, cached) of the two lines of a run.
    const auto run = [&](std::vector<std::string> args) {
        args.insert(args.end(), {"--cache", cache});
        args.insert(args.end(), modules.begin(), modules.end());
        const test_support::ProcessResult result = run_scan_all(args);
        EXPECT_EQ(result.exit_status, 0) << result.err;
        std::vector<std::pair<bool, bool>> members;
        for (const std::string& line : lines_of(result.out)) {
            const json parsed = json::parse(line);
            members.emplace_back(parsed.at("sandbox"), parsed.at("cached"));
        }
        return members;
    };
    using Lines = std::vector<std::pair<bool, bool>>;
    // Each pair is (sandboxed, cached), first for the working module and then for the crashing
    // one. The first run scans both in the sandbox and the second repeats both from the cache.
    EXPECT_EQ(run({}), (Lines{{true, false}, {true, false}}));
    EXPECT_EQ(run({}), (Lines{{true, true}, {true, true}}));
    // Without the sandbox, the working module's entry is accepted and still says it was scanned in
    // one. The crash is not accepted and is scanned anew outside, and the next run with the same
    // setting takes that new result.
    EXPECT_EQ(run({"--no-sandbox"}), (Lines{{true, true}, {false, false}}));
    EXPECT_EQ(run({"--no-sandbox"}), (Lines{{true, true}, {false, true}}));
    // The crash stored last was made outside the sandbox and has replaced the sandboxed one, so a
    // sandboxed run has to scan the module again.
    EXPECT_EQ(run({}), (Lines{{true, true}, {true, false}}));
}

// A result that the sandbox refused calls, and every described result, is
// kept apart like a failure: a run of the other setting scans the module
// again. What did not fail and was refused nothing answers either run.
TEST(CacheAndSandbox, RefusedAndDescribedResultsAnswerOnlyTheirOwnSetting)
{
    if (const int error = sandbox::namespaces_available())
        GTEST_SKIP() << "no namespaces here: " << std::strerror(error);
    if (sandbox::landlock::kernel_abi() < 1)
        GTEST_SKIP() << "the kernel offers no Landlock";
    test_support::TempDir dir("plugin_scan_all_cache_refused.");
    const std::string cache = (dir.path() / "cache").string();
    const std::vector<std::string> modules = {attempt_bundle(dir.path() / "keyring", "keyring"), fixture("basic")};
    // (sandboxed, cached, refused) of each line of a run.
    using Member = std::tuple<bool, bool, bool>;
    using Lines = std::vector<Member>;
    const auto run = [&](std::vector<std::string> args) {
        args.insert(args.end(), {"--cache", cache});
        args.insert(args.end(), modules.begin(), modules.end());
        const test_support::ProcessResult result = run_scan_all(args);
        EXPECT_EQ(result.exit_status, 0) << result.err;
        Lines members;
        for (const std::string& line : lines_of(result.out)) {
            const json parsed = json::parse(line);
            members.emplace_back(parsed.at("sandbox"), parsed.at("cached"), !parsed.at("sandbox_refused").empty());
        }
        return members;
    };
    const std::vector<std::pair<std::vector<std::string>, Lines>> runs = {
        {{}, {{true, false, true}, {true, false, false}}},
        // The refused result is the sandbox's own; the other answers.
        {{"--no-sandbox"}, {{false, false, false}, {true, true, false}}},
        {{"--no-sandbox"}, {{false, true, false}, {true, true, false}}},
        // Refused nothing outside the sandbox: it answers the sandboxed run too.
        {{}, {{false, true, false}, {true, true, false}}},
        {{"--describe"}, {{true, false, true}, {true, false, false}}},
        {{"--describe"}, {{true, true, true}, {true, true, false}}},
        // A description answers only its own setting, refused or not.
        {{"--describe", "--no-sandbox"}, {{false, false, false}, {false, false, false}}},
        {{"--describe", "--no-sandbox"}, {{false, true, false}, {false, true, false}}},
        {{"--describe"}, {{true, false, true}, {true, false, false}}},
    };
    for (std::size_t i = 0; i < runs.size(); ++i) {
        SCOPED_TRACE("run " + std::to_string(i));
        EXPECT_EQ(run(runs[i].first), runs[i].second);
    }
}

}  // namespace
}  // namespace scan_all_test
