// SPDX-License-Identifier: GPL-3.0-or-later
// When a kept entry answers, how time-outs count, and the table's bytes.
#include "scan_all/cache/cache_policy.h"
#include "scan_all/output/table_format.h"

#include <gtest/gtest.h>
#include <set>

namespace {

using scan_all::CacheEntry;
using scan_all::RescanMode;
using scan_all::ScanStatus;

// An entry as a run of sandbox setting `setting` kept it; a described one
// has the description_end `described_end`.
CacheEntry kept_under(const std::string& setting, ScanStatus status, bool refused = false, bool described = false,
                      int timeouts = 0, std::string_view described_end = {})
{
    // Every entry gets the same key "key", so a test asks with "key" for a match and with any
    // other text for a mismatch.
    CacheEntry kept;
    kept.key = "key";
    kept.setting = setting;
    kept.description_end = described_end;
    kept.status = status;
    kept.timeouts = timeouts;
    // The flag comes from answers_own_setting_only itself instead of being given by the test, so
    // the cases below check that rule and entry_answers together. Setting it by hand would leave
    // the rule untested.
    kept.own_setting_only = scan_all::answers_own_setting_only(status, refused, described);
    return kept;
}

// A plain entry, neither refused calls nor described, kept under the empty setting. The table test
// asks with the empty setting too, so there the setting does not decide the answer.
CacheEntry entry(ScanStatus status, int timeouts = 0, bool damaged = false)
{
    CacheEntry kept = kept_under({}, status, false, false, timeouts);
    kept.damaged = damaged;
    return kept;
}

// A described entry whose line the plain scan made with `status` where the
// probe ended with `end`.
CacheEntry described(std::string_view end, ScanStatus status = ScanStatus::ok, int timeouts = 0)
{
    // The fourth argument marks the entry as described and `end` goes in last, so `status` stays
    // the plain scan's own result. The two can disagree, as in a line whose scan is ok while its
    // probe ended "crashed".
    return kept_under({}, status, false, true, timeouts, end);
}

// One row of the answer table: an entry, the key and mode a run asks with, and whether the entry
// should be used in place of a new scan.
struct AnswerCase
{
    // Becomes the last part of the test's name, so it must be unique in the table and hold only
    // letters, digits and underscores, as GoogleTest demands.
    std::string name;
    CacheEntry kept;
    std::string key;
    RescanMode mode;
    bool answers;
};

// Empty because each case carries its data in its parameter. The instantiated tests run under
// "Cases/EntryAnswers", which keeps them apart from the plain TEST below that uses the bare suite
// name.
class EntryAnswers : public testing::TestWithParam<AnswerCase>
{
};

TEST_P(EntryAnswers, Table)
{
    const AnswerCase& c = GetParam();
    EXPECT_EQ(scan_all::entry_answers(c.kept, c.key, c.mode, {}), c.answers);
}

// The rows mostly come in groups that change one thing at a time. A time-out shows the pattern:
// with a count of 1 it does not answer, with 2 it does under RescanMode::none, and with 2 under
// RescanMode::failed it does not, since it is still a failure. Crashes and failures need no count:
// they answer at once under none and are scanned again under failed.
INSTANTIATE_TEST_SUITE_P(
    Cases, EntryAnswers,
    testing::Values(AnswerCase{"ok", entry(ScanStatus::ok), "key", RescanMode::none, true},
                    AnswerCase{"other_key", entry(ScanStatus::ok), "other", RescanMode::none, false},
                    AnswerCase{"damaged", entry(ScanStatus::ok, 0, true), "key", RescanMode::none, false},
                    AnswerCase{"rescan", entry(ScanStatus::ok), "key", RescanMode::all, false},
                    AnswerCase{"crash", entry(ScanStatus::crashed), "key", RescanMode::none, true},
                    AnswerCase{"failed", entry(ScanStatus::failed), "key", RescanMode::none, true},
                    AnswerCase{"crash_rescan_failed", entry(ScanStatus::crashed), "key", RescanMode::failed, false},
                    AnswerCase{"failed_rescan_failed", entry(ScanStatus::failed), "key", RescanMode::failed, false},
                    AnswerCase{"ok_rescan_failed", entry(ScanStatus::ok), "key", RescanMode::failed, true},
                    AnswerCase{"none_rescan_failed", entry(ScanStatus::no_audio_classes), "key", RescanMode::failed,
                               true},
                    AnswerCase{"first_timeout", entry(ScanStatus::timeout, 1), "key", RescanMode::none, false},
                    AnswerCase{"second_timeout", entry(ScanStatus::timeout, 2), "key", RescanMode::none, true},
                    AnswerCase{"second_timeout_rescan_failed", entry(ScanStatus::timeout, 2), "key",
                               RescanMode::failed, false},
                    // A description that did not end "described" is a failure, whatever
                    // the plain scan behind its line gave; one the probe could not load
                    // is the line's status alone.
                    AnswerCase{"described", described("described"), "key", RescanMode::none, true},
                    AnswerCase{"described_rescan_failed", described("described"), "key", RescanMode::failed, true},
                    AnswerCase{"not_loaded_rescan_failed", described("not-loaded", ScanStatus::failed), "key",
                               RescanMode::failed, false},
                    AnswerCase{"not_loaded_no_audio_classes_rescan_failed",
                               described("not-loaded", ScanStatus::no_audio_classes), "key", RescanMode::failed,
                               true},
                    AnswerCase{"description_failed", described("failed"), "key", RescanMode::none, true},
                    AnswerCase{"description_failed_rescan_failed", described("failed"), "key", RescanMode::failed,
                               false},
                    AnswerCase{"description_crashed", described("crashed"), "key", RescanMode::none, true},
                    AnswerCase{"description_crashed_rescan_failed", described("crashed"), "key",
                               RescanMode::failed, false},
                    AnswerCase{"bad_description_rescan_failed", described("bad-description"), "key",
                               RescanMode::failed, false},
                    AnswerCase{"first_description_timeout", described("timeout", ScanStatus::ok, 1), "key",
                               RescanMode::none, false},
                    AnswerCase{"second_description_timeout", described("timeout", ScanStatus::ok, 2), "key",
                               RescanMode::none, true},
                    AnswerCase{"second_description_timeout_rescan_failed", described("timeout", ScanStatus::ok, 2),
                               "key", RescanMode::failed, false}),
    [](const testing::TestParamInfo<AnswerCase>& info) { return info.param.name; });

// Each kind of answer, kept under one sandbox setting and asked by a run of
// another or the same: what was refused nothing and did not fail answers
// every run; a failure, a result that the sandbox refused calls, and every
// described result only a run of its own setting, the paths granted
// included.
TEST(EntryAnswers, OnlyItsOwnSandboxSettingWhereTheSandboxMayMatter)
{
    struct Kind
    {
        const char* name;
        ScanStatus status;
        bool refused, described;
        // False does not mean that the entry never answers: it must still answer a run whose
        // setting equals the one it was kept under.
        bool answers_every_setting;
    };
    const Kind kinds[] = {
        {"ok", ScanStatus::ok, false, false, true},
        {"no-audio-classes", ScanStatus::no_audio_classes, false, false, true},
        {"ok, refused calls", ScanStatus::ok, true, false, false},
        {"no-audio-classes, refused calls", ScanStatus::no_audio_classes, true, false, false},
        {"failed", ScanStatus::failed, false, false, false},
        {"crashed", ScanStatus::crashed, false, false, false},
        {"second time-out", ScanStatus::timeout, false, false, false},
        {"described ok", ScanStatus::ok, false, true, false},
        {"described no-audio-classes", ScanStatus::no_audio_classes, false, true, false},
    };
    // The unsandboxed row grants the same path as the third, so those two differ in the sandbox
    // switch alone. The last two rows would come out equal if the paths were joined without a
    // boundary, since "/opt" followed by "/srv" reads "/opt/srv"; the test needs them to stay
    // apart.
    const std::vector<std::pair<const char*, std::string>> settings = {
        {"sandboxed", scan_all::sandbox_setting(true, {})},
        {"unsandboxed", scan_all::sandbox_setting(false, {"/opt/presets"})},
        {"sandboxed, /opt/presets granted", scan_all::sandbox_setting(true, {"/opt/presets"})},
        {"sandboxed, /opt and /srv granted", scan_all::sandbox_setting(true, {"/opt", "/srv"})},
        {"sandboxed, /opt/srv granted", scan_all::sandbox_setting(true, {"/opt/srv"})},
    };
    // Every kind is kept under each setting and asked under each, 9 × 5 × 5 = 225 checks, so both
    // directions of every pair of settings are covered.
    for (const Kind& kind : kinds) {
        for (const auto& [made_name, made] : settings) {
            // The count of 2 is for the time-out kind: with 1 it would not answer even under its
            // own setting, and the expectation below would fail.
            const CacheEntry kept = kept_under(made, kind.status, kind.refused, kind.described, 2);
            for (const auto& [run_name, run] : settings) {
                // The check sits in three nested loops, so without this trace a failure would not
                // tell which kind and which pair of settings it came from.
                SCOPED_TRACE(std::string(kind.name) + " kept " + made_name + ", asked " + run_name);
                // Key and mode are held at values that let the entry answer, which leaves the
                // setting to decide. The names are compared as pointers, which works because both
                // loops walk the same vector: the same row gives the same pointer, and different
                // texts cannot share one.
                EXPECT_EQ(scan_all::entry_answers(kept, "key", RescanMode::none, run),
                          kind.answers_every_setting || made_name == run_name);
            }
        }
    }
}

// A scan's time-out and a probe's count alike.
TEST(TimeoutsInARow, CountOnOnlyUnderTheSameKey)
{
    // Both entries hold a count of 1, one from a plain scan that timed out and one from a probe
    // that did while its scan was ok.
    for (const CacheEntry& timed_out : {entry(ScanStatus::timeout, 1), described("timeout", ScanStatus::ok, 1)}) {
        SCOPED_TRACE(timed_out.description_end);
        // The last argument says whether the present run timed out. With no earlier entry the
        // count starts at 1.
        EXPECT_EQ(scan_all::timeouts_in_a_row(nullptr, "key", true), 1);
        // The kept 1 plus this time-out gives 2, the count at which the table above lets a
        // time-out answer.
        EXPECT_EQ(scan_all::timeouts_in_a_row(&timed_out, "key", true), 2);
        // Another key breaks the row, so the kept 1 is dropped and the count starts again.
        EXPECT_EQ(scan_all::timeouts_in_a_row(&timed_out, "other", true), 1);
        // A run that did not time out resets the count to 0, even with a matching entry.
        EXPECT_EQ(scan_all::timeouts_in_a_row(&timed_out, "key", false), 0);
    }
    // An earlier crash under the same key is no time-out, so this one is the first.
    const CacheEntry crashed = entry(ScanStatus::crashed);
    EXPECT_EQ(scan_all::timeouts_in_a_row(&crashed, "key", true), 1);
    // The damaged entry has the right key and a count of 1, so believing it would give 2. The
    // expected 1 shows that its count is ignored.
    const CacheEntry damaged = entry(ScanStatus::timeout, 1, true);
    EXPECT_EQ(scan_all::timeouts_in_a_row(&damaged, "key", true), 1);
}

// What a line says of its probe, as the run reads it back: the last
// "description_end" member, after any key of that name in the probe's own
// object, and nothing for a plain line.
TEST(DescriptionEnd, IsTheLinesLastMemberOfThatName)
{
    // The lines stop before the object's closing brace. The third is the hard one: "described"
    // appears in the probe's own object before the real member and again, with escaped quotes,
    // inside the diagnostics text after it, yet the answer must be "crashed".
    const std::vector<std::pair<std::string, std::string>> cases = {
        {R"({"path":"/a.vst3","status":"ok","diagnostics":"","sandbox":true,"sandbox_refused":[])", ""},
        {R"({"path":"/a.vst3","description":null,"description_end":"timeout","sandbox":false,"sandbox_refused":[])",
         "timeout"},
        {R"({"path":"/a.vst3","description":{"x":{"description_end":"described"}},"description_end":"crashed",)"
         R"("description_diagnostics":"said \",\"description_end\":\"described\"","sandbox":true,"sandbox_refused":[])",
         "crashed"},
        {R"({"path":"/a.vst3","description_end":"bad-description","sandbox":true,"sandbox_refused":[])",
         "bad-description"},
    };
    for (const auto& [line, end] : cases)
        EXPECT_EQ(scan_all::description_end_of(line), end) << line;
}

// Each kind of line has a name of its own: a module's entries of two kinds
// stand side by side.
TEST(LineKind, NamesEachKindOfLineApart)
{
    using scan_all::ModuleInfoMode;
    // A set keeps equal names once, so two kinds that shared a name would show as a smaller size
    // at the end.
    std::set<std::string> kinds;
    for (const bool described : {false, true}) {
        for (const ModuleInfoMode mode : {ModuleInfoMode::off, ModuleInfoMode::check, ModuleInfoMode::prefer}) {
            kinds.insert(scan_all::line_kind(described, mode));
            // The probe's parameters are a kind of their own; a plain scan has none.
            if (described)
                kinds.insert(scan_all::line_kind(described, mode, true));
            else
                EXPECT_EQ(scan_all::line_kind(described, mode, true), scan_all::line_kind(described, mode));
        }
    }
    // Each of the three modes gives one plain name and two described ones, without and with
    // parameters: 3 × (1 + 2) = 9. A mode added to the loop raises this by 3.
    EXPECT_EQ(kinds.size(), 9u);
}

// Crashed, timeout, interrupted, failed, no-audio-classes, ok; each in list order.
TEST(FormatTable, ProblemsFirstInAlignedColumns)
{
    // Rows of one status are placed against the alphabet, Good before Also and Crash before Abort,
    // so sorting by path within a status would fail the test.
    const std::vector<scan_all::TableRow> rows = {
        {"/a/Good.vst3", ScanStatus::ok, 2, 0.25, true, "Good, Better", {}},
        {"/a/Hang.vst3", ScanStatus::timeout, 0, 30, false, "time-limit", {}},
        {"/a/Bad.vst3", ScanStatus::failed, 0, 0.002, false, "file too short", {}},
        {"/b/\xC3\xA9t\xC3\xA9.vst3", ScanStatus::no_audio_classes, 0, 0.0125, false, "", {}},
        {"/a/Crash.vst3", ScanStatus::crashed, 0, 0.004, true, "SIGSEGV", {}},
        {"/a/\x1b]0;title\x07.vst3", ScanStatus::failed, 0, 1.5, false, "no-binary", {}},
        {"/a/Also.vst3", ScanStatus::ok, 1, 0.5, false, "Also", {}},
        scan_all::interrupted_row("/a/Stuck.vst3", 12.5),
        {"/a/Abort.vst3", ScanStatus::crashed, 0, 0.003, false, "SIGABRT", {}},
    };
    // The widest path sets the first column: its two control bytes are printed as \x1B and \x07,
    // making 24 characters, and two spaces follow. The accented path is padded by its 11
    // characters, not its 13 bytes. Seconds have three decimals, so 0.0125 prints as 0.013, and a
    // row with no reason ends without trailing spaces.
    EXPECT_EQ(scan_all::format_table(rows),
              "MODULE                    STATUS            CLASSES  SECONDS  CACHED  PLUG-INS OR REASON\n"
              "/a/Crash.vst3             crashed                 0    0.004  yes     SIGSEGV\n"
              "/a/Abort.vst3             crashed                 0    0.003  no      SIGABRT\n"
              "/a/Hang.vst3              timeout                 0   30.000  no      time-limit\n"
              "/a/Stuck.vst3             interrupted             0   12.500  no      still running when the run was "
              "interrupted\n"
              "/a/Bad.vst3               failed                  0    0.002  no      file too short\n"
              "/a/\\x1B]0;title\\x07.vst3  failed                  0    1.500  no      no-binary\n"
              "/b/\xC3\xA9t\xC3\xA9.vst3               no-audio-classes        0    0.013  no\n"
              "/a/Good.vst3              ok                      2    0.250  yes     Good, Better\n"
              "/a/Also.vst3              ok                      1    0.500  no      Also\n");
}

TEST(FormatTable, NoModulesGiveTheHeaderAlone)
{
    // With no rows, each column is as wide as its heading, and the line still ends in a newline.
    EXPECT_EQ(scan_all::format_table({}), "MODULE  STATUS  CLASSES  SECONDS  CACHED  PLUG-INS OR REASON\n");
}

}  // namespace
