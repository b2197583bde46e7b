// SPDX-License-Identifier: GPL-3.0-or-later
#include "scan_all/describe/probe_judgement.h"
#include "scan_all/moduleinfo/module_info_use.h"
#include "scan_all/result/failure_reason.h"
#include "scan_all/result/result_line.h"
#include "scan_all/result/scan_outcome.h"
#include "scan_all/process/signals.h"

#include <csignal>
#include <optional>
#include <tuple>
#include <gtest/gtest.h>

namespace scan_all {

// For the tables' messages.
std::ostream& operator<<(std::ostream& out, const SandboxRefusal& refusal)
{
    return out << refusal.what << " x" << refusal.times;
}

}  // namespace scan_all

namespace {

using scan_all::ChildEnd;
using scan_all::ChildOutput;
using scan_all::ScanStatus;
using scan_all::Verdict;

// Feeds hand-built child endings and captured output to judge_scan and checks the verdict, without
// starting a process. Small builders make a ChildEnd from an exit status, a signal and a deadline
// flag, and the tables pair such endings with stdout and stderr text. The tests compare status,
// plugins, reason and cleaned diagnostics, then hand outcomes to open_result_object and
// result_line to pin the exact bytes of the JSON line. Refused paths and signal names are checked
// on their own.
ChildEnd exited(int status) { return {status, std::nullopt, false}; }
ChildEnd signalled(int signal) { return {std::nullopt, signal, false}; }
// A deadline kill also carries SIGKILL, so the last flag alone separates it from
// signalled(SIGKILL): with the same report on stdout one is judged timeout, the other crashed.
ChildEnd timed_out() { return {std::nullopt, SIGKILL, true}; }

constexpr const char* kPath = "/a.vst3";
constexpr const char* kReport =
    R"([{"name":"A","vendor":"V","uid":"000102030405060708090A0B0C0D0E0F","path":"/a.vst3","subcategories":""}])";
const std::string kLine = std::string(kReport) + "\n";

// A scanner of /a.vst3 that ended as `end`, having written these; with a
// verdict channel where `verdict` is given.
scan_all::ScanOutcome judge(ChildEnd end, std::string out, std::string err = {},
                            std::optional<Verdict> verdict = std::nullopt, bool stdout_complete = true)
{
    return scan_all::judge_scan(kPath, ChildOutput{end, std::move(out), stdout_complete, std::move(err), verdict});
}

Verdict loaded(std::size_t classes) { return {Verdict::Kind::loaded, classes, {}}; }
Verdict failed(std::string_view reason) { return {Verdict::Kind::failed, 0, reason}; }
Verdict no_verdict() { return {}; }

struct JudgeCase
{
    const char* name;
    ChildEnd end;
    std::string out;
    std::string err;
    std::optional<Verdict> verdict;  // unset: a scanner without the channel
    ScanStatus status;
    std::string reason;
    std::string plugins = "[]";
    bool stdout_complete = true;
};

std::ostream& operator<<(std::ostream& out, const JudgeCase& c) { return out << c.name; }

// The table registers this suite as Table/Judge, so the plain TEST(Judge, ...) cases further down
// form a separate suite and do not clash with this fixture class.
class Judge : public testing::TestWithParam<JudgeCase>
{
};

TEST_P(Judge, GivesStatusReasonAndPlugins)
{
    const JudgeCase& c = GetParam();
    const auto outcome = judge(c.end, c.out, c.err, c.verdict, c.stdout_complete);
    EXPECT_EQ(scan_all::status_name(outcome.status), scan_all::status_name(c.status));
    EXPECT_EQ(outcome.reason, c.reason);
    EXPECT_EQ(outcome.plugins, c.plugins);
    EXPECT_EQ(outcome.end.exit_status, c.end.exit_status);
    EXPECT_EQ(outcome.end.signal, c.end.signal);
}

const std::string kSkip = "vst3_gui_scan_module: skip '/a': ";

// Without a verdict channel: the report, and the library's lines on stderr.
INSTANTIATE_TEST_SUITE_P(
    StderrReading, Judge,
    testing::Values(
        JudgeCase{"report", exited(0), kLine, "", std::nullopt, ScanStatus::ok, "", kReport},
        JudgeCase{"report_with_diagnostics", exited(0), kLine, "note\n", std::nullopt, ScanStatus::ok, "", kReport},
        JudgeCase{"empty_and_silent", exited(0), "[]\n", "", std::nullopt, ScanStatus::no_audio_classes, ""},
        JudgeCase{"empty_with_module_chatter", exited(0), "[]\n", "skip\n", std::nullopt, ScanStatus::no_audio_classes,
                  ""},
        JudgeCase{"empty_with_library_name_inside_a_line", exited(0), "[]\n", "see vst3_gui_scan_module: x\n",
                  std::nullopt, ScanStatus::no_audio_classes, ""},
        JudgeCase{"empty_with_library_line", exited(0), "[]\n", kSkip + "/a is not a module directory.\n",
                  std::nullopt, ScanStatus::failed, "not-a-bundle"},
        JudgeCase{"empty_with_library_line_after_chatter", exited(0), "[]\n",
                  "loading\nvst3_gui_scan_module: unknown exception for 'a'\n", std::nullopt, ScanStatus::failed,
                  "exception"},
        // What the stderr reading cannot tell: a module's partial line
        // before the library's, and a line of the module's own.
        JudgeCase{"library_line_after_a_partial_one", exited(0), "[]\n",
                  "partial" + kSkip + "Calling 'GetPluginFactory' returned nullptr\n", std::nullopt,
                  ScanStatus::no_audio_classes, ""},
        JudgeCase{"made_up_library_line", exited(0), "[]\n", kSkip + "Calling 'ModuleEntry' failed\n", std::nullopt,
                  ScanStatus::failed, "entry-failed"},
        JudgeCase{"nothing_but_chatter", exited(0), "", "note\n", std::nullopt, ScanStatus::failed, "bad-report"},
        JudgeCase{"nothing", exited(0), "", "", std::nullopt, ScanStatus::failed, "bad-report"},
        JudgeCase{"no_newline", exited(0), kReport, "", std::nullopt, ScanStatus::failed, "bad-report"},
        JudgeCase{"two_newlines", exited(0), kLine + "\n", "", std::nullopt, ScanStatus::failed, "bad-report"},
        JudgeCase{"two_reports", exited(0), "[]\n[]\n", "", std::nullopt, ScanStatus::failed, "bad-report"},
        JudgeCase{"more_than_kept", exited(0), kLine, "", std::nullopt, ScanStatus::failed, "bad-report", "[]", false},
        // A report that is not the scanner's is never used, with or without
        // the library's lines.
        JudgeCase{"spaced_report", exited(0), "[ ]\n", "", std::nullopt, ScanStatus::failed, "bad-report"},
        JudgeCase{"foreign_report", exited(0), "[1,{\"a\":2}]\n", "", std::nullopt, ScanStatus::failed, "bad-report"},
        JudgeCase{"foreign_report_and_library_line", exited(0), "[1]\n", kSkip + "dlopen failed.\n", std::nullopt,
                  ScanStatus::failed, "bad-report"},
        JudgeCase{"usage_status", exited(2), "", "usage\n", std::nullopt, ScanStatus::failed, "scanner-error"},
        JudgeCase{"report_but_status_101", exited(101), kLine, "", std::nullopt, ScanStatus::failed, "scanner-error"},
        JudgeCase{"exit_called", exited(4), "", "plugin_scanner: module '/a' ended the process by calling exit\n",
                  std::nullopt, ScanStatus::failed, "exit-called"},
        JudgeCase{"segfault", signalled(SIGSEGV), "", "", std::nullopt, ScanStatus::crashed, "signal"},
        JudgeCase{"killed_after_report", signalled(SIGKILL), kLine, "", std::nullopt, ScanStatus::crashed, "signal"},
        JudgeCase{"deadline", timed_out(), "", "hang\n", std::nullopt, ScanStatus::timeout, "time-limit"},
        JudgeCase{"deadline_after_report", timed_out(), kLine, "", std::nullopt, ScanStatus::timeout, "time-limit"},
        JudgeCase{"end_unknown", ChildEnd{}, "[]\n", "", std::nullopt, ScanStatus::failed, "scanner-error"}),
    [](const testing::TestParamInfo<JudgeCase>& info) { return std::string(info.param.name); });

// With the channel the verdict decides, and stderr is only diagnostics:
// the library's lines there, made up or real, count for nothing.
INSTANTIATE_TEST_SUITE_P(
    Verdicts, Judge,
    testing::Values(
        JudgeCase{"loaded", exited(0), kLine, "", loaded(1), ScanStatus::ok, "", kReport},
        JudgeCase{"loaded_none", exited(0), "[]\n", "", loaded(0), ScanStatus::no_audio_classes, ""},
        JudgeCase{"loaded_none_with_a_made_up_skip_line", exited(0), "[]\n", kSkip + "Calling 'ModuleEntry' failed\n",
                  loaded(0), ScanStatus::no_audio_classes, ""},
        JudgeCase{"failed_after_a_partial_line", exited(0), "[]\n",
                  "partial" + kSkip + "Calling 'GetPluginFactory' returned nullptr\n", failed("no-factory"),
                  ScanStatus::failed, "no-factory"},
        JudgeCase{"failed_with_its_line_cut_off", exited(0), "[]\n", "chatter\n", failed("entry-failed"),
                  ScanStatus::failed, "entry-failed"},
        JudgeCase{"failed_with_a_report", exited(0), kLine, "", failed("exception"), ScanStatus::failed, "exception"},
        JudgeCase{"loaded_more_than_reported", exited(0), kLine, "", loaded(2), ScanStatus::failed, "bad-report"},
        JudgeCase{"loaded_fewer_than_reported", exited(0), kLine, "", loaded(0), ScanStatus::failed, "bad-report"},
        JudgeCase{"loaded_foreign_report", exited(0), "[1]\n", "", loaded(1), ScanStatus::failed, "bad-report"},
        JudgeCase{"loaded_no_report", exited(0), "", "", loaded(0), ScanStatus::failed, "bad-report"},
        // Module code ended the scanner with 0 before its verdict, or wrote
        // on the channel: a report alone is never taken.
        JudgeCase{"no_verdict", exited(0), kLine, "", no_verdict(), ScanStatus::failed, "no-verdict"},
        JudgeCase{"no_verdict_empty", exited(0), "[]\n", "", no_verdict(), ScanStatus::failed, "no-verdict"},
        JudgeCase{"the_probes_verdict", exited(0), "[]\n", "", Verdict{Verdict::Kind::described, 0, {}}, ScanStatus::failed,
                  "no-verdict"},
        // How it ended comes first.
        JudgeCase{"exit_called_after_a_verdict", exited(4), "", "", loaded(1), ScanStatus::failed, "exit-called"},
        JudgeCase{"status_101_after_a_verdict", exited(101), kLine, "", loaded(1), ScanStatus::failed,
                  "scanner-error"},
        JudgeCase{"crash_after_a_verdict", signalled(SIGSEGV), kLine, "", loaded(1), ScanStatus::crashed, "signal"},
        JudgeCase{"deadline_without_a_verdict", timed_out(), "", "", no_verdict(), ScanStatus::timeout,
                  "time-limit"}),
    [](const testing::TestParamInfo<JudgeCase>& info) { return std::string(info.param.name); });

TEST(Judge, DiagnosticsBecomeUtf8)
{
    const auto outcome = judge(exited(0), "[]\n", "bad \xE9 byte\n");
    EXPECT_EQ(outcome.diagnostics, "bad \xEF\xBF\xBD byte\n");
}

// What stood where a report was expected is shown after the diagnostics,
// one line, escaped and cut, where it was not used.
TEST(Judge, AnUnusedReportIsShownInTheDiagnostics)
{
    const std::vector<std::tuple<std::string, std::optional<Verdict>, std::string>> cases = {
        {"[1]\n", std::nullopt,
         "chatter\nplugin_scan_all: report not used (class 1: not an object): [1]\\x0A\n"},
        {kLine, no_verdict(),
         "chatter\nplugin_scan_all: report not used (no verdict came): " + std::string(kReport) + "\\x0A\n"},
        {kLine, loaded(2),
         "chatter\nplugin_scan_all: report not used (not as many classes as the verdict counts): "
             + std::string(kReport) + "\\x0A\n"},
        {"", no_verdict(), "chatter"},
        {kLine, std::nullopt, "chatter"},
    };
    for (const auto& [out, verdict, diagnostics] : cases)
        EXPECT_EQ(judge(exited(0), out, "chatter", verdict).diagnostics, diagnostics) << out;
    const std::string big = "[\r\"" + std::string(5000, 'x') + "\"]\n";
    EXPECT_EQ(judge(exited(0), big).diagnostics, "plugin_scan_all: report not used (class 1: not an object): [\\x0D\""
                                                     + std::string(1021, 'x') + " and 3982 bytes more\n");
}

TEST(Judge, TheListingOptionIsRefused)
{
    const auto refused = scan_all::refused_path("--list");
    ASSERT_TRUE(refused);
    EXPECT_EQ(scan_all::open_result_object("--list", *refused),
              R"({"path":"--list","status":"failed","plugins":[],"exit":null,"signal":null,)"
              R"("diagnostics":"plugin_scan_all: not scanned: the scanner reads '--list' as its listing option\n","reason":"listing-option","sandbox":false,"sandbox_refused":[])");
    // Handed over where paths that name nothing are (to a scanner of one's own).
    for (const char* path : {"--LIST", "-list", "./--list", "--list "})
        EXPECT_FALSE(scan_all::refused_path(path, false)) << path;
}

TEST(ResultLine, OkLineHoldsTheReportVerbatim)
{
    const auto outcome = judge(exited(0), kLine);
    EXPECT_EQ(scan_all::result_line(scan_all::open_result_object(kPath, outcome), false),
              std::string(R"({"path":"/a.vst3","status":"ok","plugins":)") + kReport
                  + R"(,"exit":0,"signal":null,"diagnostics":"","sandbox":false,"sandbox_refused":[],"cached":false})" + "\n");
}

TEST(ResultLine, CrashHasNullExitAndSignalName)
{
    const auto outcome = judge(signalled(SIGSEGV), "", "dying \"now\"\n");
    EXPECT_EQ(scan_all::result_line(scan_all::open_result_object("/q\"\xE9.vst3", outcome), true),
              "{\"path\":\"/q\\\"\xEF\xBF\xBD.vst3\",\"status\":\"crashed\",\"plugins\":[],\"exit\":null,"
              "\"signal\":\"SIGSEGV\",\"diagnostics\":\"dying \\\"now\\\"\\n\",\"reason\":\"signal\",\"sandbox\":false,\"sandbox_refused\":[],\"cached\":true}\n");
}

// The word of each library line that the stderr reading knows; a path in
// a line cannot pass for the reason.
TEST(Judge, EachLibraryLineHasItsReason)
{
    const std::string skip = "vst3_gui_scan_module: skip '/a is not a module directory.': ";
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"vst3_gui_scan_module: skip '/a': /a is not a module directory.\n", "not-a-bundle"},
        {skip + "dlopen failed.\n/a/x.so: cannot open shared object file\n", "load-failed"},
        {skip + "The shared library does not export the required 'GetPluginFactory' function\n", "no-entry-point"},
        {"chatter\n" + skip + "Calling 'ModuleEntry' failed\n", "entry-failed"},
        {skip + "Calling 'GetPluginFactory' returned nullptr\n", "no-factory"},
        {skip + "something the SDK says one day\n", "not-loaded"},
        {"vst3_gui_scan_module: exception for '/a': boom\n", "exception"},
        {"vst3_gui_scan_module: unknown exception for '/a'\n", "exception"},
        {"vst3_gui_scan_module: '/a' claims 99999 classes; only the first 10000 are read\n", "not-loaded"},
    };
    for (const auto& [err, reason] : cases)
        EXPECT_EQ(judge(exited(0), "[]\n", err).reason, reason) << err;
}

// A verdict's word is the library's, or not-loaded for one it has no word for.
TEST(Judge, VerdictWordsAreTheLibrarysReasons)
{
    for (const char* word :
         {"not-a-bundle", "load-failed", "no-entry-point", "entry-failed", "no-factory", "exception", "not-loaded"})
        EXPECT_EQ(scan_all::verdict_reason(word), word);
    EXPECT_EQ(scan_all::verdict_reason("something-new"), "not-loaded");
    EXPECT_EQ(scan_all::verdict_reason("time-limit"), "not-loaded");
}

TEST(ResultLine, StatusNames)
{
    const std::vector<std::pair<ChildEnd, std::string>> cases = {
        {timed_out(), R"("status":"timeout","plugins":[],"exit":null,"signal":"SIGKILL")"},
        {exited(3), R"("status":"failed","plugins":[],"exit":3,"signal":null)"},
    };
    for (const auto& [end, expected] : cases) {
        const std::string line = scan_all::open_result_object("p", judge(end, ""));
        EXPECT_NE(line.find(expected), std::string::npos) << line;
    }
    const std::string empty = scan_all::open_result_object("p", judge(exited(0), "[]\n"));
    EXPECT_NE(empty.find(R"("status":"no-audio-classes")"), std::string::npos) << empty;
}

using scan_all::SandboxRefusal;
using Refusals = std::vector<SandboxRefusal>;

// What a refusal record's text names: its "sandbox refused: " lines, whole,
// with their counts; the sandbox's notes and anything else name nothing.
TEST(SandboxRefusals, AreReadFromTheRecordsLines)
{
    const std::vector<std::pair<std::string, Refusals>> cases = {
        {"", {}},
        {"sandbox refused: keyctl\n", {{"keyctl", 1}}},
        {"sandbox refused: socket(AF_INET, SOCK_STREAM) (3 times)\n", {{"socket(AF_INET, SOCK_STREAM)", 3}}},
        {"sandbox refused: clone(CLONE_NEWUSER|CLONE_NEWNET) (2 times)\nsandbox refused: unshare(CLONE_NEWNS)\n",
         {{"clone(CLONE_NEWUSER|CLONE_NEWNET)", 2}, {"unshare(CLONE_NEWNS)", 1}}},
        {"sandbox refused: bpf (18446744073709551615 times)\n", {{"bpf", 18446744073709551615u}}},
        {"sandbox refused: keyctl\nsandbox refused: 5 more calls of other kinds\n",
         {{"keyctl", 1}, {"other kinds", 5}}},
        {"sandbox refused: 1 more call of other kinds\n", {{"other kinds", 1}}},
        // The notes come first and go only into the diagnostics.
        {"sandbox: the bundle's link Contents/Resources leads outside it, to /root/.ssh, which the scan cannot read\n"
         "sandbox refused: socket(AF_UNIX, SOCK_DGRAM) (2 times)\n",
         {{"socket(AF_UNIX, SOCK_DGRAM)", 2}}},
        // A count that is not one stays part of the name.
        {"sandbox refused: ioctl (many times)\n", {{"ioctl (many times)", 1}}},
        {"sandbox refused: ioctl (+3 times)\n", {{"ioctl (+3 times)", 1}}},
        {"sandbox refused: x more calls of other kinds\n", {{"x more calls of other kinds", 1}}},
        // A line cut short, one of no kind, and one that names nothing.
        {"sandbox refused: keyctl\nsandbox refused: socket(AF_INET", {{"keyctl", 1}}},
        {"plugin_sandbox: sandbox refused: keyctl\n", {}},
        {"sandbox refused: \n", {}},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(scan_all::parse_sandbox_refusals(text), expected) << text;
}

// Refusals told after a scan reach the line twice: as the diagnostics'
// lines (a plain scan's, or the probe's where a plain scan makes the line)
// and as its "sandbox_refused", in the order first refused.
TEST(SandboxRefusals, GoIntoTheDiagnosticsAndTheLinesMember)
{
    auto outcome = judge(exited(0), kLine, "module says hi");
    scan_all::add_sandbox_refusals(outcome, "sandbox refused: keyctl\n"
                                            "sandbox refused: socket(AF_INET, SOCK_STREAM) (3 times)\n");
    EXPECT_EQ(outcome.diagnostics,
              "module says hi\nsandbox refused: keyctl\nsandbox refused: socket(AF_INET, SOCK_STREAM) (3 times)\n");
    const std::string line = scan_all::open_result_object("/a.vst3", outcome);
    EXPECT_EQ(line.substr(line.find(",\"sandbox\":")),
              R"(,"sandbox":false,"sandbox_refused":[{"what":"keyctl","times":1},)"
              R"x({"what":"socket(AF_INET, SOCK_STREAM)","times":3}])x");
    EXPECT_EQ(scan_all::line_after_scan(scan_all::ModuleInfoMode::off, "/a.vst3", outcome).refused, true);
    EXPECT_EQ(scan_all::line_after_scan(scan_all::ModuleInfoMode::off, "/a.vst3", judge(exited(0), kLine))
                  .refused,
              false);

    auto waiting = scan_all::judge_probe(kPath, ChildOutput{signalled(SIGSEGV), "", true, "probe died\n", {}});
    scan_all::add_sandbox_refusals(waiting, "sandbox refused: bpf\n");
    ASSERT_TRUE(waiting.description && waiting.description->diagnostics);
    EXPECT_EQ(*waiting.description->diagnostics, "probe died\nsandbox refused: bpf\n");
    EXPECT_EQ(waiting.diagnostics, "");
    EXPECT_EQ(waiting.sandbox_refused, (Refusals{{"bpf", 1}}));
}

// A described line that a plain scan made stands for the probe and the
// scan: a kind both were refused counts on, a new one comes before the
// kinds counted together.
TEST(SandboxRefusals, OfTwoScansMerge)
{
    Refusals probe = {{"keyctl", 2}, {"other kinds", 4}};
    scan_all::merge_sandbox_refusals(probe, {{"bpf", 1}, {"keyctl", 1}, {"other kinds", 1}});
    EXPECT_EQ(probe, (Refusals{{"keyctl", 3}, {"bpf", 1}, {"other kinds", 5}}));
    Refusals none;
    scan_all::merge_sandbox_refusals(none, {{"socket(AF_INET, SOCK_DGRAM)", 2}});
    EXPECT_EQ(none, (Refusals{{"socket(AF_INET, SOCK_DGRAM)", 2}}));
}

TEST(SignalName, Table)
{
    // Real-time signals are named by their distance from SIGRTMIN, which glibc yields at run time.
    // SIGIO shares its number with SIGPOLL on Linux, and the table settles which name wins; 200 is
    // no signal and falls back to its number.
    const std::vector<std::pair<int, std::string>> cases = {
        {SIGSEGV, "SIGSEGV"}, {SIGABRT, "SIGABRT"}, {SIGKILL, "SIGKILL"}, {SIGBUS, "SIGBUS"},
        {SIGFPE, "SIGFPE"},   {SIGILL, "SIGILL"},   {SIGTERM, "SIGTERM"}, {SIGPIPE, "SIGPIPE"},
        {SIGIO, "SIGIO"},     {SIGSYS, "SIGSYS"},   {SIGRTMIN, "SIGRTMIN"}, {SIGRTMIN + 2, "SIGRTMIN+2"},
        {200, "SIG200"},
    };
    for (const auto& [signal, name] : cases)
        EXPECT_EQ(scan_all::signal_name(signal), name);
}

}  // namespace
