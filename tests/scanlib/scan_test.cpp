// SPDX-License-Identifier: GPL-3.0-or-later
// Scans in the test's own process: what the list holds, what goes to stderr,
// and that every scan ran the module's exit function exactly once and left no
// reference on its factory.
#include "tests/scanlib/fixture_counters.h"
#include "tests/support/temp_dir.h"
#include <vst3_gui/vst3_gui.hpp>
#include "tests/support/with_path.h"

#include <cstdlib>
#include <dlfcn.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <pthread.h>
#include <vector>

namespace scanlib_test {
namespace {

using test_support::TempDir;
using test_support::with_path;
using vst3_gui::ScanList;

// Owns copies of the five texts of one list entry, so that a whole list can be compared with plain
// vector equality and printed when a check fails.
struct Entry
{
    std::string name, vendor, uid, path, subcategories;
    bool operator==(const Entry& o) const
    {
        return name == o.name && vendor == o.vendor && uid == o.uid && path == o.path
               && subcategories == o.subcategories;
    }
};

std::ostream& operator<<(std::ostream& out, const Entry& e)
{
    return out << "{" << e.name << ", " << e.vendor << ", " << e.uid << ", " << e.path << ", " << e.subcategories
               << "}";
}

// Copies the entries out through the C getters. A null list gives an empty vector, because its
// count is 0 and the loop body never runs, so a caller that must tell null from empty has to check
// the pointer itself.
std::vector<Entry> entries_of(const Vst3ScanList* list)
{
    std::vector<Entry> entries;
    for (int32_t i = 0; i < vst3_gui_scan_count(list); ++i)
        entries.push_back({vst3_gui_scan_get_name(list, i), vst3_gui_scan_get_vendor(list, i),
                           vst3_gui_scan_get_uid(list, i), vst3_gui_scan_get_path(list, i),
                           vst3_gui_scan_get_subcategories(list, i)});
    return entries;
}

struct ScanOutcome
{
    ScanList list;
    std::string err;
};

// The capture starts before the call and ends after it, so err holds what was written to stderr
// during the scan. Only one stderr capture can be active at a time, so this must not run inside
// another one.
ScanOutcome scan_capturing_stderr(const std::string& path)
{
    testing::internal::CaptureStderr();
    ScanList list(vst3_gui_scan_module(path.c_str()));
    return {std::move(list), testing::internal::GetCapturedStderr()};
}

// gives_list and entries are separate because a count of 0 has two meanings: empty_factory expects
// a list without entries, while entry_false expects null, for which the count is 0 as well.
struct CountedScanCase
{
    const char* fixture;
    bool gives_list;
    int entries;
    std::string err;  // @PATH@ stands for the bundle path
    Counts per_scan;  // how the module's counters move in one scan
};

std::ostream& operator<<(std::ostream& out, const CountedScanCase& c) { return out << c.fixture; }

class CountedScan : public testing::TestWithParam<CountedScanCase>
{
};

TEST_P(CountedScan, RunsExitOnceAndReleasesTheFactory)
{
    const CountedScanCase& c = GetParam();
    const std::string path = fixture_bundle(c.fixture);
    // This handle keeps the shared object loaded across both rounds. The scan opens the same file
    // and gets the same image, so its calls move these counters, which would be lost if the scan's
    // own close unloaded the object.
    FixtureCounters counters(c.fixture);
    // The second round shows that a scan leaves nothing behind that changes the next one.
    for (int round = 1; round <= 2; ++round) {
        const Counts before = counters.now();
        ScanOutcome outcome = scan_capturing_stderr(path);
        // Read while outcome still owns its list, so the factory must have been released by the
        // scan itself and not by freeing the list.
        const Counts after = counters.now();

        EXPECT_EQ(outcome.list.get() != nullptr, c.gives_list) << "round " << round;
        EXPECT_EQ(vst3_gui_scan_count(outcome.list.get()), c.entries) << "round " << round;
        EXPECT_EQ(outcome.err, with_path(c.err, path)) << "round " << round;
        // The call counters carry over from one round to the next, so their differences are
        // compared; for live references the absolute value is taken, since none may be left. With
        // {1, 1, 1, 0} before and {2, 2, 2, 0} after, moved is {1, 1, 1, 0}.
        const Counts moved{after.entry_calls - before.entry_calls, after.exit_calls - before.exit_calls,
                           after.factory_calls - before.factory_calls, after.live_references};
        EXPECT_EQ(moved, c.per_scan) << "round " << round;
    }
}

// kSkip and kException end where the reason begins, so each case appends its own text and the
// newline; kUnknown has no reason and is already a whole line.
const std::string kSkip = "vst3_gui_scan_module: skip '@PATH@': ";
const std::string kException = "vst3_gui_scan_module: exception for '@PATH@': ";
const std::string kUnknown = "vst3_gui_scan_module: unknown exception for '@PATH@'\n";

// Counts: entry calls, exit calls, factory calls, references left.
INSTANTIATE_TEST_SUITE_P(
    Fixtures, CountedScan,
    testing::Values(
        CountedScanCase{"basic", true, 1, "", {1, 1, 1, 0}},
        CountedScanCase{"two_audio", true, 2, "", {1, 1, 1, 0}},
        CountedScanCase{"factory_v1", true, 1, "", {1, 1, 1, 0}},
        CountedScanCase{"mixed_answers", true, 3, "", {1, 1, 1, 0}},
        CountedScanCase{"wide_names", true, 6, "", {1, 1, 1, 0}},
        CountedScanCase{"refused_indices", true, 2, "", {1, 1, 1, 0}},
        CountedScanCase{"negative_count", true, 0, "", {1, 1, 1, 0}},
        CountedScanCase{"empty_factory", true, 0, "", {1, 1, 1, 0}},
        CountedScanCase{"controller_only", true, 0, "", {1, 1, 1, 0}},
        CountedScanCase{"exit_false", true, 1, "", {1, 1, 1, 0}},
        CountedScanCase{"entry_false", false, 0, kSkip + "Calling 'ModuleEntry' failed\n", {1, 1, 0, 0}},
        CountedScanCase{"factory_null", false, 0, kSkip + "Calling 'GetPluginFactory' returned nullptr\n",
                        {1, 1, 1, 0}},
        CountedScanCase{"factory_refuses_iid", false, 0, kSkip + "Calling 'GetPluginFactory' returned nullptr\n",
                        {1, 1, 1, 0}},
        CountedScanCase{"missing_get_plugin_factory", false, 0,
                        kSkip + "The shared library does not export the required 'GetPluginFactory' function\n",
                        {0, 1, 0, 0}},
        CountedScanCase{"entry_throws_std", false, 0, kException + "fixture: ModuleEntry failed\n", {1, 1, 0, 0}},
        CountedScanCase{"entry_throws_int", false, 0, kUnknown, {1, 1, 0, 0}},
        CountedScanCase{"entry_throws_own", false, 0,
                        kException + "fixture: module-defined exception from ModuleEntry\n", {1, 1, 0, 0}},
        CountedScanCase{"entry_throws_own_plain", false, 0, kUnknown, {1, 1, 0, 0}},
        CountedScanCase{"factory_throws_std", false, 0, kException + "fixture: GetPluginFactory failed\n",
                        {1, 1, 1, 0}},
        CountedScanCase{"factory_throws_own", false, 0,
                        kException + "fixture: module-defined exception from GetPluginFactory\n", {1, 1, 1, 0}},
        CountedScanCase{"factory_throws_own_plain", false, 0, kUnknown, {1, 1, 1, 0}}),
    [](const testing::TestParamInfo<CountedScanCase>& info) { return std::string(info.param.fixture); });

// Without a handle of the test's own, the shared object is gone from the
// process once the scan returns, also when the module failed.
TEST(Scan, SharedObjectIsUnloadedAfterTheScan)
{
    for (const char* fixture : {"basic", "entry_false", "entry_throws_own", "factory_throws_std"}) {
        const std::string file = fixture_shared_object(fixture);
        // RTLD_NOLOAD loads nothing and gives a handle only if the object is already in the
        // process. Without this check, a handle left open elsewhere would be blamed on the scan.
        ASSERT_EQ(::dlopen(file.c_str(), RTLD_LAZY | RTLD_NOLOAD), nullptr) << fixture << " loaded before";
        ScanOutcome outcome = scan_capturing_stderr(fixture_bundle(fixture));
        void* still_loaded = ::dlopen(file.c_str(), RTLD_LAZY | RTLD_NOLOAD);
        EXPECT_EQ(still_loaded, nullptr) << fixture;
        // A successful RTLD_NOLOAD call also takes a reference, which has to be given back.
        if (still_loaded)
            ::dlclose(still_loaded);
    }
}

// A module that calls pthread_exit ends the thread that scans it, as it asks:
// the call never returns, nothing is written, and the unwind releases the
// module on its way (the exit function has run, no reference is left).
struct ThreadExitCase
{
    const char* fixture;
    Counts per_scan;
};

std::ostream& operator<<(std::ostream& out, const ThreadExitCase& c) { return out << c.fixture; }

class ThreadExitInModule : public testing::TestWithParam<ThreadExitCase>
{
};

// Shared by the test and its thread. The test owns it on its stack and reads returned only after
// the join, so no lock is needed.
struct ScanOnThread
{
    std::string path;
    bool returned = false;
};

// Has the signature pthread_create wants. If the module ends the thread inside the scan, the
// unwind leaves this function before returned is set, so false means that the scan call never came
// back.
void* scan_and_note_return(void* argument)
{
    auto* call = static_cast<ScanOnThread*>(argument);
    vst3_gui_scan_free(vst3_gui_scan_module(call->path.c_str()));
    call->returned = true;
    return nullptr;
}

TEST_P(ThreadExitInModule, EndsTheCallingThreadAndReleasesTheModule)
{
    const ThreadExitCase& c = GetParam();
    FixtureCounters counters(c.fixture);
    const Counts before = counters.now();
    ScanOnThread call{fixture_bundle(c.fixture)};
    testing::internal::CaptureStderr();
    pthread_t thread;
    ASSERT_EQ(::pthread_create(&thread, nullptr, scan_and_note_return, &call), 0);
    void* result = nullptr;
    ASSERT_EQ(::pthread_join(thread, &result), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    // A thread that returned normally would also give a null result, so this flag is what tells
    // the two endings apart.
    EXPECT_FALSE(call.returned);
    EXPECT_EQ(result, nullptr);  // pthread_exit(nullptr), not a cancellation
    const Counts after = counters.now();
    const Counts moved{after.entry_calls - before.entry_calls, after.exit_calls - before.exit_calls,
                       after.factory_calls - before.factory_calls, after.live_references};
    EXPECT_EQ(moved, c.per_scan);
}

// Counts: entry calls, exit calls, factory calls, references left.
INSTANTIATE_TEST_SUITE_P(Fixtures, ThreadExitInModule,
                         testing::Values(ThreadExitCase{"entry_thread_exits", {1, 1, 0, 0}},
                                         ThreadExitCase{"factory_thread_exits", {1, 1, 1, 0}},
                                         ThreadExitCase{"class_info_thread_exits", {1, 1, 1, 0}}),
                         [](const testing::TestParamInfo<ThreadExitCase>& info) {
                             // The fixture name becomes the test's suffix, so it must be unique in
                             // the suite and hold only letters, digits and underscores.
                             return std::string(info.param.fixture);
                         });

TEST(Scan, EntriesHoldTheClassTexts)
{
    const std::string path = fixture_bundle("two_audio");
    ScanList list(vst3_gui_scan_module(path.c_str()));
    // Both entries carry the path that was passed in, and the second shows that a class without
    // subcategories is still listed, with an empty text. A uid is written as 32 uppercase hex
    // digits, two for each of its 16 bytes.
    const std::vector<Entry> expected = {
        {"First Audio", "Two Vendor", "303132333435363738393A3B3C3D3E3F", path, "Instrument|Synth"},
        {"Second Audio", "Two Vendor", "505152535455565758595A5B5C5D5E5F", path, ""},
    };
    EXPECT_EQ(entries_of(list.get()), expected);
}

// 8-bit class information reaches the caller as raw bytes; only wide class
// information is converted (to UTF-8).
TEST(Scan, TextsAreNotReencoded)
{
    const std::string path = fixture_bundle("texts");
    ScanList list(vst3_gui_scan_module(path.c_str()));
    const std::vector<Entry> entries = entries_of(list.get());
    ASSERT_EQ(entries.size(), 5u);
    EXPECT_EQ(entries[1].name, "C\x08\x09\x0A\x0C\x0D|\x01\x1B\x1F\x7F");
    EXPECT_EQ(entries[2].name, "Caf\xC3\xA9");
    // The lone byte \xE9 is not valid UTF-8, so a conversion would change or refuse it; here it
    // has to come through as it is, in the name and in the vendor.
    EXPECT_EQ(entries[3].name, "Caf\xE9");
    EXPECT_EQ(entries[3].vendor, "\xE9");
    EXPECT_EQ(entries[4].name, "Lossy\xE2\x82Y\x80\xC0\xAF\xED\xA0\x80\xF0\x9F\x8EZ");
}

// The path is kept byte for byte, also where it is no UTF-8.
TEST(Scan, PathIsKeptByteForByte)
{
    TempDir tmp;
    // The copy repeats the layout that fixture_shared_object builds, with the shared object named
    // like its bundle, so the scan finds it in the new place.
    const std::filesystem::path machine_dir = tmp.path() / "Kl\xE4nge" / "basic.vst3" / "Contents" / kMachineDir;
    std::filesystem::create_directories(machine_dir);
    std::filesystem::copy_file(fixture_shared_object("basic"), machine_dir / "basic.so");
    const std::string path = (tmp.path() / "Kl\xE4nge" / "basic.vst3").string();
    ScanList list(vst3_gui_scan_module(path.c_str()));
    ASSERT_EQ(vst3_gui_scan_count(list.get()), 1);
    EXPECT_EQ(std::string(vst3_gui_scan_get_path(list.get(), 0)), path);
}

}  // namespace
}  // namespace scanlib_test
