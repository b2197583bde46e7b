// SPDX-License-Identifier: GPL-3.0-or-later
// What a verdict channel's records come to: a verdict only where it came
// whole, alone where the teller writes one, and last.
#include "scan_all/result/verdict.h"

#include <gtest/gtest.h>

#include <cstdio>

#include <string>
#include <vector>

namespace {

using scan_all::Verdict;
using scan_all::VerdictReader;
using Kind = Verdict::Kind;

constexpr const char* kUid = "000102030405060708090A0B0C0D0E0F";

struct RecordsCase
{
    std::string name;
    VerdictReader::Teller teller;
    std::string records;
    Kind kind;
    std::size_t classes = 0;
    std::string reason = {};
    bool module_loaded = false;
    std::string in_class = {};  // "UID step" of the class step not told done; empty: none
    bool unloading = false;
    bool is_check = false;  // the class step not told done is a check of plugin_check's
};

std::ostream& operator<<(std::ostream& out, const RecordsCase& c) { return out << c.name; }

class Records : public testing::TestWithParam<RecordsCase>
{
};

void expect_verdict(const Verdict& verdict, const RecordsCase& c)
{
    EXPECT_EQ(static_cast<int>(verdict.kind), static_cast<int>(c.kind));
    EXPECT_EQ(verdict.classes, c.classes);
    EXPECT_EQ(verdict.reason, c.reason);
    EXPECT_EQ(verdict.module_loaded, c.module_loaded);
    std::string in_class;
    if (verdict.in_class) {
        in_class = std::string(verdict.in_class->uid.begin(), verdict.in_class->uid.end()) + " "
                   + std::string(verdict.in_class->step);
        if (verdict.in_class->max_block > 0) {
            char rate[32];
            std::snprintf(rate, sizeof rate, " %.10g ", verdict.in_class->sample_rate);
            in_class += rate + std::to_string(verdict.in_class->max_block);
        }
    }
    EXPECT_EQ(in_class, c.in_class);
    EXPECT_EQ(verdict.unloading, c.unloading);
    EXPECT_EQ(verdict.in_class && verdict.in_class->is_check, c.is_check);
}

TEST_P(Records, GiveTheirVerdict)
{
    const RecordsCase& c = GetParam();
    VerdictReader whole(c.teller);
    whole.take(c.records);
    expect_verdict(whole.verdict(), c);
    // Read as the pipe may give them: a byte at a time.
    VerdictReader bytewise(c.teller);
    for (const char byte : c.records)
        bytewise.take(std::string(1, byte));
    expect_verdict(bytewise.verdict(), c);
}

constexpr auto kScanner = VerdictReader::Teller::scanner;
constexpr auto kProbe = VerdictReader::Teller::probe;
constexpr auto kChecker = VerdictReader::Teller::checker;
const std::string kStage = std::string("stage ") + kUid + " ";

INSTANTIATE_TEST_SUITE_P(
    Table, Records,
    testing::Values(
        RecordsCase{"loaded", kScanner, "verdict loaded 3\n", Kind::loaded, 3},
        RecordsCase{"loaded_none", kScanner, "verdict loaded 0\n", Kind::loaded, 0},
        RecordsCase{"failed", kScanner, "verdict failed no-factory\n", Kind::failed, 0, "no-factory"},
        RecordsCase{"failed_for_a_reason_without_a_word", kScanner, "verdict failed later-reason\n", Kind::failed, 0,
                    "not-loaded"},
        RecordsCase{"none", kScanner, "", Kind::none},
        RecordsCase{"cut_short", kScanner, "verdict loaded 3", Kind::none},
        RecordsCase{"two", kScanner, "verdict loaded 1\nverdict loaded 1\n", Kind::none},
        RecordsCase{"after_a_forged_one", kScanner, "verdict loaded 2\nverdict failed entry-failed\n", Kind::none},
        RecordsCase{"a_report_on_the_channel", kScanner, "[{\"name\":\"x\"}]\nverdict loaded 1\n", Kind::none},
        RecordsCase{"leading_zero", kScanner, "verdict loaded 01\n", Kind::none},
        RecordsCase{"signed", kScanner, "verdict loaded +1\n", Kind::none},
        RecordsCase{"too_large", kScanner, "verdict loaded 99999999999999999999999\n", Kind::none},
        RecordsCase{"carriage_return", kScanner, "verdict loaded 1\r\n", Kind::none},
        RecordsCase{"reason_not_a_word", kScanner, "verdict failed no factory\n", Kind::none},
        RecordsCase{"the_probes_words", kScanner, "verdict described\n", Kind::none},
        RecordsCase{"a_stage_from_the_scanner", kScanner, "stage loaded\nverdict loaded 1\n", Kind::none},
        RecordsCase{"endless_record", kScanner, std::string(1000, 'v') + "\n", Kind::none},
        RecordsCase{"described", kProbe, "stage loaded\n" + kStage + "create\n" + kStage + "done\nverdict described\n",
                    Kind::described, 0, "", true},
        RecordsCase{"described_every_step", kProbe,
                    "stage loaded\n" + kStage + "create\n" + kStage + "initialize\n" + kStage + "controller\n" + kStage
                        + "connect\n" + kStage + "buses\n" + kStage + "parameters\n" + kStage + "activate\n" + kStage
                        + "view\n" + kStage + "interfaces\n" + kStage + "terminate\n" + kStage + "done\n"
                        + "verdict described\n",
                    Kind::described, 0, "", true},
        RecordsCase{"probe_failed", kProbe, "verdict failed entry-failed\n", Kind::failed, 0, "entry-failed"},
        // A probe that hung or crashed: how far it came.
        RecordsCase{"hung_loading", kProbe, "", Kind::none},
        RecordsCase{"hung_in_a_class", kProbe, "stage loaded\n" + kStage + "create\n" + kStage + "activate\n",
                    Kind::none, 0, "", true, std::string(kUid) + " activate"},
        RecordsCase{"ended_between_classes", kProbe, "stage loaded\n" + kStage + "create\n" + kStage + "done\n",
                    Kind::none, 0, "", true},
        // The line is out; the module's release ended the probe, or it went on to its verdict.
        RecordsCase{"ended_in_the_release", kProbe, "stage loaded\n" + kStage + "done\nstage unload\n", Kind::none,
                    0, "", true, "", true},
        RecordsCase{"described_after_the_release", kProbe, "stage loaded\nstage unload\nverdict described\n",
                    Kind::described, 0, "", true, "", true},
        RecordsCase{"a_class_after_the_release", kProbe, "stage loaded\nstage unload\n" + kStage + "create\n",
                    Kind::none, 0, "", true},
        RecordsCase{"unload_twice", kProbe, "stage loaded\nstage unload\nstage unload\nverdict described\n",
                    Kind::none, 0, "", true},
        RecordsCase{"unload_before_loaded", kProbe, "stage unload\nverdict described\n", Kind::none},
        RecordsCase{"unload_from_the_scanner", kScanner, "stage unload\nverdict loaded 1\n", Kind::none},
        RecordsCase{"loaded_twice", kProbe, "stage loaded\nstage loaded\nverdict described\n", Kind::none, 0, "", true},
        RecordsCase{"class_before_loaded", kProbe, kStage + "create\nverdict described\n", Kind::none},
        RecordsCase{"unknown_step", kProbe, "stage loaded\n" + kStage + "dance\nverdict described\n", Kind::none, 0,
                    "", true},
        RecordsCase{"lowercase_uid", kProbe, "stage loaded\nstage 000102030405060708090a0b0c0d0e0f create\n",
                    Kind::none, 0, "", true},
        RecordsCase{"stage_after_the_verdict", kProbe, "stage loaded\nverdict described\n" + kStage + "done\n",
                    Kind::none, 0, "", true},
        RecordsCase{"the_scanners_words", kProbe, "stage loaded\nverdict loaded 1\n", Kind::none, 0, "", true},
        RecordsCase{"checked", kChecker,
                    "stage loaded\n" + kStage + "create\n" + kStage + "bus-info\n" + kStage + "cost\n" + kStage
                        + "done\nverdict checked\n",
                    Kind::checked, 0, "", true},
        RecordsCase{"checker_failed", kChecker, "verdict failed no-factory\n", Kind::failed, 0, "no-factory"},
        // A checker that module code ended: in a check, or in making the instance.
        RecordsCase{"ended_in_a_check", kChecker, "stage loaded\n" + kStage + "create\n" + kStage + "block-sizes\n",
                    Kind::none, 0, "", true, std::string(kUid) + " block-sizes", false, true},
        RecordsCase{"ended_processing_in_a_check", kChecker,
                    "stage loaded\n" + kStage + "block-sizes\n" + kStage + "block-sizes 48000 1\n", Kind::none, 0, "",
                    true, std::string(kUid) + " block-sizes 48000 1", false, true},
        RecordsCase{"an_odd_rate", kChecker, "stage loaded\n" + kStage + "process-formats 1234567.8 512\n", Kind::none,
                    0, "", true, std::string(kUid) + " process-formats 1234567.8 512", false, true},
        RecordsCase{"a_format_without_a_block", kChecker, "stage loaded\n" + kStage + "block-sizes 48000\n",
                    Kind::none, 0, "", true},
        RecordsCase{"a_signed_rate", kChecker, "stage loaded\n" + kStage + "block-sizes -48000 1\n", Kind::none, 0,
                    "", true},
        RecordsCase{"a_block_of_none", kChecker, "stage loaded\n" + kStage + "block-sizes 48000 0\n", Kind::none, 0,
                    "", true},
        RecordsCase{"a_format_of_a_step", kChecker, "stage loaded\n" + kStage + "activate 48000 512\n", Kind::none,
                    0, "", true},
        RecordsCase{"ended_in_the_cost", kChecker, "stage loaded\n" + kStage + "bypass\n" + kStage + "cost\n",
                    Kind::none, 0, "", true, std::string(kUid) + " cost", false, true},
        RecordsCase{"ended_making_the_instance", kChecker, "stage loaded\n" + kStage + "initialize\n", Kind::none, 0,
                    "", true, std::string(kUid) + " initialize"},
        RecordsCase{"a_check_from_the_probe", kProbe, "stage loaded\n" + kStage + "block-sizes\n", Kind::none, 0, "",
                    true},
        RecordsCase{"checked_from_the_probe", kProbe, "stage loaded\nverdict checked\n", Kind::none, 0, "", true},
        RecordsCase{"described_from_the_checker", kChecker, "stage loaded\nverdict described\n", Kind::none, 0, "",
                    true},
        RecordsCase{"unknown_check", kChecker, "stage loaded\n" + kStage + "dance-party\n", Kind::none, 0, "", true}),
    [](const testing::TestParamInfo<RecordsCase>& info) { return info.param.name; });

}  // namespace
