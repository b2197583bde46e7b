// SPDX-License-Identifier: GPL-3.0-or-later
// Which file changes alter a module's cache key, worked out on a bundle of
// plain files (no module is loaded, nothing is started): a change to what a
// scan reads changes the key, anything else leaves it; and a key made from
// the binary folder an earlier key listed is the key made afresh.
#include "scan_all/cache/cache_key.h"
#include "scanlib/module_binary.h"
#include "tests/support/temp_dir.h"

#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>

namespace {

namespace fs = std::filesystem;

void write_file(const fs::path& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

struct stat stat_of(const fs::path& path)
{
    struct stat info{};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info;
}

void set_times(const fs::path& path, const struct stat& times)
{
    const timespec both[2] = {times.st_atim, times.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), both, 0), 0) << path;
}

// Other bytes of the same length in the same file, its times put back: only
// the change time tells.
void rewrite_keeping_size_and_time(const fs::path& path, const std::string& text)
{
    const struct stat before = stat_of(path);
    ASSERT_EQ(static_cast<off_t>(text.size()), before.st_size);
    write_file(path, text);
    set_times(path, before);
}

// What `cp -p` over the file does: the same bytes and times, a new inode.
void replace_by_a_copy(const fs::path& path)
{
    const fs::path copy = path.string() + ".new";
    fs::copy_file(path, copy);
    set_times(copy, stat_of(path));
    fs::rename(copy, path);
}

void move_modification_time(const fs::path& path)
{
    struct stat times = stat_of(path);
    times.st_mtim.tv_sec += 5;
    set_times(path, times);
}

// The file system stamps change times from a coarse clock: waits until it has
// moved past `since`, so that a change made now has a change time of its own.
void wait_for_the_clock_past(const timespec& since)
{
    for (;;) {
        timespec now{};
        ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
        if (now.tv_sec > since.tv_sec || (now.tv_sec == since.tv_sec && now.tv_nsec > since.tv_nsec))
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

struct Module
{
    fs::path root;     // the test's folder
    fs::path path;     // the bundle as given
    fs::path scanner;

    // Where the library looks for the module code: the key must follow
    // changes there.
    fs::path binary() const { return vst3_gui::module_binary_path(path.string()); }
    fs::path binary_folder() const { return binary().parent_path(); }
    fs::path moduleinfo() const { return path / "Contents" / "Resources" / "moduleinfo.json"; }
    fs::path snapshot() const
    {
        return path / "Contents" / "Resources" / "Snapshots" / "0123456789ABCDEF0123456789ABCDEF_snapshot.png";
    }
};

void add_snapshot(Module& m)
{
    fs::create_directories(m.snapshot().parent_path());
    write_file(m.snapshot(), "png?");
}

void add_moduleinfo(Module& m)
{
    fs::create_directories(m.moduleinfo().parent_path());
    write_file(m.moduleinfo(), "{\"Name\":\"one\"}\n");
}

struct KeyCase
{
    std::string name;
    std::function<void(Module&)> prepare;  // before the first key; may be empty
    std::function<void(Module&)> change;
    bool changes_key;
    scan_all::KeyedFiles files = {true, false};  // what the run reads beyond the binary folder
};

std::ostream& operator<<(std::ostream& out, const KeyCase& c) { return out << c.name; }

class KeyChanges : public testing::TestWithParam<KeyCase>
{
protected:
    void SetUp() override
    {
        module_.root = dir_.path();
        module_.path = module_.root / "bundles" / "one.vst3";
        module_.scanner = module_.root / "scanner";
        fs::create_directories(module_.binary_folder());
        write_file(module_.binary(), "module code");
        write_file(module_.scanner, "scanner code");
    }

    // The key of the module now; `known_folder` as CacheRun passes an
    // earlier key's folder.
    scan_all::CacheKey key(std::string_view known_folder = {})
    {
        const scan_all::ModuleKeys keys(scan_all::program_identity("scanner", module_.scanner), GetParam().files);
        scan_all::ModuleKeys::ResolvedFolders folders;
        const std::optional<scan_all::CacheKey> made = keys.of(module_.path.string(), known_folder, folders);
        EXPECT_TRUE(made.has_value()) << module_.path;
        return made.value_or(scan_all::CacheKey{});
    }

    test_support::TempDir dir_{"plugin_scan_all_key."};
    Module module_;
};

TEST_P(KeyChanges, KeyChangesExactlyWhenWhatTheScanReadsChanged)
{
    const KeyCase& c = GetParam();
    if (c.prepare)
        c.prepare(module_);
    const scan_all::CacheKey before = key();
    EXPECT_EQ(key(before.folder).bytes, before.bytes) << "the same key again";
    timespec made{};
    ::clock_gettime(CLOCK_REALTIME_COARSE, &made);
    wait_for_the_clock_past(made);

    c.change(module_);
    const scan_all::CacheKey after = key();
    EXPECT_EQ(after.bytes != before.bytes, c.changes_key);
    // The earlier folder listing is used only while it still holds.
    EXPECT_EQ(key(before.folder).bytes, after.bytes);
    EXPECT_EQ(key(before.folder).folder, after.folder);
}

INSTANTIATE_TEST_SUITE_P(
    Table, KeyChanges,
    testing::Values(
        KeyCase{"nothing_changed", {}, [](Module&) {}, false},
        KeyCase{"binary_touched", {}, [](Module& m) { move_modification_time(m.binary()); }, true},
        KeyCase{"binary_replaced_by_cp_p", {}, [](Module& m) { replace_by_a_copy(m.binary()); }, true},
        KeyCase{"binary_rewritten_with_same_size_and_time", {},
                [](Module& m) { rewrite_keeping_size_and_time(m.binary(), "other  code"); }, true},
        KeyCase{"file_added_beside_the_binary", {},
                [](Module& m) { write_file(m.binary_folder() / "libhelper.so", "helper"); }, true},
        KeyCase{"file_beside_the_binary_removed",
                [](Module& m) { write_file(m.binary_folder() / "libhelper.so", "helper"); },
                [](Module& m) { fs::remove(m.binary_folder() / "libhelper.so"); }, true},
        KeyCase{"file_beside_the_binary_renamed",
                [](Module& m) { write_file(m.binary_folder() / "libhelper.so", "helper"); },
                [](Module& m) { fs::rename(m.binary_folder() / "libhelper.so", m.binary_folder() / "libother.so"); },
                true},
        KeyCase{"binary_replaced_by_a_link_to_a_copy", {},
                [](Module& m) {
                    const fs::path copy = m.root / "copy.so";
                    fs::copy_file(m.binary(), copy);
                    fs::remove(m.binary());
                    fs::create_symlink(copy, m.binary());
                },
                true},
        KeyCase{"binary_folder_removed", {}, [](Module& m) { fs::remove_all(m.binary_folder()); }, true},
        KeyCase{"moduleinfo_added_where_there_was_none", {}, add_moduleinfo, true},
        KeyCase{"moduleinfo_changed_with_same_size_and_time", add_moduleinfo,
                [](Module& m) { rewrite_keeping_size_and_time(m.moduleinfo(), "{\"Name\":\"two\"}\n"); }, true},
        KeyCase{"moduleinfo_removed", add_moduleinfo, [](Module& m) { fs::remove(m.moduleinfo()); }, true},
        KeyCase{"moduleinfo_added_where_the_run_reads_none", {}, add_moduleinfo, false, {false, false}},
        KeyCase{"snapshot_added_where_the_probe_describes_them", {}, add_snapshot, true, {false, true}},
        KeyCase{"snapshot_changed_with_same_size_and_time", add_snapshot,
                [](Module& m) { rewrite_keeping_size_and_time(m.snapshot(), "png!"); }, true, {false, true}},
        KeyCase{"snapshot_added_where_a_plain_scan_reads_none", {}, add_snapshot, false, {true, false}},
        // The scanner counts by its contents alone: reinstalled, linked or
        // chmod-ed unchanged it keeps the key; a byte changed does not.
        KeyCase{"scanner_touched", {}, [](Module& m) { move_modification_time(m.scanner); }, false},
        KeyCase{"scanner_replaced_by_cp_p", {}, [](Module& m) { replace_by_a_copy(m.scanner); }, false},
        KeyCase{"scanner_copied_elsewhere", {},
                [](Module& m) {
                    const fs::path other = m.root / "other-scanner";
                    fs::copy_file(m.scanner, other);
                    m.scanner = other;
                },
                false},
        KeyCase{"scanner_hard_linked", {},
                [](Module& m) { fs::create_hard_link(m.scanner, m.root / "linked-scanner"); }, false},
        KeyCase{"scanner_run_through_its_hard_link", {},
                [](Module& m) {
                    fs::create_hard_link(m.scanner, m.root / "linked-scanner");
                    m.scanner = m.root / "linked-scanner";
                },
                false},
        KeyCase{"scanner_run_through_a_symbolic_link", {},
                [](Module& m) {
                    fs::create_symlink(m.scanner, m.root / "scanner-link");
                    m.scanner = m.root / "scanner-link";
                },
                false},
        KeyCase{"scanner_chmod", {}, [](Module& m) { fs::permissions(m.scanner, fs::perms::owner_all); }, false},
        KeyCase{"scanner_one_byte_changed_with_same_size_and_time", {},
                [](Module& m) { rewrite_keeping_size_and_time(m.scanner, "scanner codf"); }, true},
        KeyCase{"scanner_one_byte_longer", {},
                [](Module& m) { std::ofstream(m.scanner, std::ios::binary | std::ios::app) << '\n'; }, true},
        KeyCase{"bundle_renamed", {},
                [](Module& m) {
                    const fs::path renamed = m.path.parent_path() / "two.vst3";
                    fs::rename(m.path, renamed);
                    m.path = renamed;
                    fs::rename(m.binary_folder() / "one.so", m.binary());
                },
                true},
        KeyCase{"bundle_replaced_by_a_link_to_it", {},
                [](Module& m) {
                    const fs::path moved = m.root / "moved.vst3";
                    fs::rename(m.path, moved);
                    fs::create_directory_symlink(moved, m.path);
                },
                true},
        KeyCase{"folder_link_pointed_at_a_copy",
                [](Module& m) {
                    fs::create_directory_symlink(m.root / "bundles", m.root / "link");
                    m.path = m.root / "link" / "one.vst3";
                },
                [](Module& m) {
                    fs::copy(m.root / "bundles", m.root / "copies", fs::copy_options::recursive);
                    fs::remove(m.root / "link");
                    fs::create_directory_symlink(m.root / "copies", m.root / "link");
                },
                true},
        // Outside what a scan reads: the key holds.
        KeyCase{"file_added_elsewhere_in_the_bundle", {},
                [](Module& m) { write_file(m.path / "Contents" / "README", "notes"); }, false},
        KeyCase{"file_added_beside_the_bundle", {},
                [](Module& m) { write_file(m.path.parent_path() / "notes.txt", "notes"); }, false},
        KeyCase{"other_bundle_changed",
                [](Module& m) { fs::create_directories(m.path.parent_path() / "two.vst3" / "Contents"); },
                [](Module& m) { write_file(m.path.parent_path() / "two.vst3" / "Contents" / "x", "x"); }, false}),
    [](const testing::TestParamInfo<KeyCase>& info) { return info.param.name; });

// The library and the cache key name the binary folder through one
// function; the table above shows that the key follows the folder the
// library loads from.
TEST(ModuleBinaryFolder, IsWhereTheLibraryLooksForTheBinary)
{
    const std::string folder = vst3_gui::module_binary_folder();
    EXPECT_EQ(vst3_gui::module_binary_path("/b/One.vst3"), "/b/One.vst3/" + folder + "/One.so");
    EXPECT_EQ(folder.rfind("Contents/", 0), 0u) << folder;
}

}  // namespace
