// SPDX-License-Identifier: GPL-3.0-or-later
// When a kept entry answers, how time-outs count, and the table's bytes.
#include "scan_all/cache/cache_policy.h"
#include "scan_all/output/table_format.h"

#include <gtest/gtest.h>

namespace {

using scan_all::CacheEntry;
using scan_all::RescanMode;
using scan_all::ScanStatus;

CacheEntry entry(ScanStatus status, int timeouts = 0, bool damaged = false)
{
    CacheEntry::Texts texts;
    texts.key = "key";
    CacheEntry kept(texts);
    kept.status = status;
    kept.timeouts = timeouts;
    kept.damaged = damaged;
    return kept;
}

// The same entry, as a sandboxed scan made it.
CacheEntry in_sandbox(CacheEntry kept)
{
    kept.sandboxed = true;
    return kept;
}

struct AnswerCase
{
    std::string name;
    CacheEntry kept;
    std::string key;
    RescanMode mode;
    bool answers;
    bool sandboxed_run = false;
};

class EntryAnswers : public testing::TestWithParam<AnswerCase>
{
};

TEST_P(EntryAnswers, Table)
{
    const AnswerCase& c = GetParam();
    EXPECT_EQ(scan_all::entry_answers(c.kept, c.key, c.mode, c.sandboxed_run), c.answers);
}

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
                    // A result of the other setting: what did not fail answers,
                    // a failure is the other setting's own.
                    AnswerCase{"ok_unsandboxed_in_sandboxed_run", entry(ScanStatus::ok), "key", RescanMode::none, true,
                               true},
                    AnswerCase{"none_sandboxed_in_unsandboxed_run", in_sandbox(entry(ScanStatus::no_audio_classes)),
                               "key", RescanMode::none, true},
                    AnswerCase{"sandboxed_crash_in_sandboxed_run", in_sandbox(entry(ScanStatus::crashed)), "key",
                               RescanMode::none, true, true},
                    AnswerCase{"sandboxed_crash_in_unsandboxed_run", in_sandbox(entry(ScanStatus::crashed)), "key",
                               RescanMode::none, false},
                    AnswerCase{"unsandboxed_failure_in_sandboxed_run", entry(ScanStatus::failed), "key",
                               RescanMode::none, false, true},
                    AnswerCase{"unsandboxed_timeout_in_sandboxed_run", entry(ScanStatus::timeout, 2), "key",
                               RescanMode::none, false, true}),
    [](const testing::TestParamInfo<AnswerCase>& info) { return info.param.name; });

TEST(TimeoutsInARow, CountOnOnlyUnderTheSameKey)
{
    const CacheEntry timed_out = entry(ScanStatus::timeout, 1);
    EXPECT_EQ(scan_all::timeouts_in_a_row(nullptr, "key", ScanStatus::timeout), 1);
    EXPECT_EQ(scan_all::timeouts_in_a_row(&timed_out, "key", ScanStatus::timeout), 2);
    EXPECT_EQ(scan_all::timeouts_in_a_row(&timed_out, "other", ScanStatus::timeout), 1);
    EXPECT_EQ(scan_all::timeouts_in_a_row(&timed_out, "key", ScanStatus::ok), 0);
    const CacheEntry crashed = entry(ScanStatus::crashed);
    EXPECT_EQ(scan_all::timeouts_in_a_row(&crashed, "key", ScanStatus::timeout), 1);
    const CacheEntry damaged = entry(ScanStatus::timeout, 1, true);
    EXPECT_EQ(scan_all::timeouts_in_a_row(&damaged, "key", ScanStatus::timeout), 1);
}

TEST(FormatTable, CrashesAndTimeoutsFirstInAlignedColumns)
{
    const std::vector<scan_all::TableRow> rows = {
        {"/a/Good.vst3", ScanStatus::ok, 2, 0.25, true, "Good, Better", {}},
        {"/a/Hang.vst3", ScanStatus::timeout, 0, 30, false, "time-limit", {}},
        {"/b/\xC3\xA9t\xC3\xA9.vst3", ScanStatus::no_audio_classes, 0, 0.0125, false, "", {}},
        {"/a/Crash.vst3", ScanStatus::crashed, 0, 0.004, true, "signal", {}},
        {"/a/\x1b]0;title\x07.vst3", ScanStatus::failed, 0, 1.5, false, "no-binary", {}},
    };
    EXPECT_EQ(scan_all::format_table(rows),
              "MODULE                    STATUS            CLASSES  SECONDS  CACHED  PLUG-INS OR REASON\n"
              "/a/Hang.vst3              timeout                 0   30.000  no      time-limit\n"
              "/a/Crash.vst3             crashed                 0    0.004  yes     signal\n"
              "/a/Good.vst3              ok                      2    0.250  yes     Good, Better\n"
              "/b/\xC3\xA9t\xC3\xA9.vst3               no-audio-classes        0    0.013  no\n"
              "/a/\\x1B]0;title\\x07.vst3  failed                  0    1.500  no      no-binary\n");
}

TEST(FormatTable, NoModulesGiveTheHeaderAlone)
{
    EXPECT_EQ(scan_all::format_table({}), "MODULE  STATUS  CLASSES  SECONDS  CACHED  PLUG-INS OR REASON\n");
}

}  // namespace
