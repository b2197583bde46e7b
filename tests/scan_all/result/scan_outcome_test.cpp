// SPDX-License-Identifier: GPL-3.0-or-later
#include "scan_all/describe/probe_judgement.h"
#include "scan_all/moduleinfo/module_info_use.h"
#include "scan_all/result/result_line.h"
#include "scan_all/result/scan_outcome.h"
#include "scan_all/process/signals.h"

#include <csignal>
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
using scan_all::judge_scan;
using scan_all::ScanStatus;

ChildEnd exited(int status) { return {status, std::nullopt, false}; }
ChildEnd signalled(int signal) { return {std::nullopt, signal, false}; }
ChildEnd timed_out() { return {std::nullopt, SIGKILL, true}; }

constexpr const char* kReport = R"([{"name":"A","vendor":"V","uid":"00","path":"/a.vst3","subcategories":""}])";

struct JudgeCase
{
    const char* name;
    ChildEnd end;
    std::string out;
    std::string err;
    bool stdout_complete;
    ScanStatus status;
    std::string plugins;
};

std::ostream& operator<<(std::ostream& out, const JudgeCase& c) { return out << c.name; }

class Judge : public testing::TestWithParam<JudgeCase>
{
};

TEST_P(Judge, GivesStatusAndPlugins)
{
    const JudgeCase& c = GetParam();
    const auto outcome = judge_scan(c.end, c.out, c.stdout_complete, c.err);
    EXPECT_EQ(scan_all::status_name(outcome.status), scan_all::status_name(c.status));
    EXPECT_EQ(outcome.plugins, c.plugins);
    EXPECT_EQ(outcome.end.exit_status, c.end.exit_status);
    EXPECT_EQ(outcome.end.signal, c.end.signal);
}

const std::string kLine = std::string(kReport) + "\n";

INSTANTIATE_TEST_SUITE_P(
    Table, Judge,
    testing::Values(
        JudgeCase{"report", exited(0), kLine, "", true, ScanStatus::ok, kReport},
        JudgeCase{"report_with_diagnostics", exited(0), kLine, "note\n", true, ScanStatus::ok, kReport},
        JudgeCase{"spaced_report_kept_verbatim", exited(0), "[ 1 , 2 ]\n", "", true, ScanStatus::ok, "[ 1 , 2 ]"},
        JudgeCase{"empty_and_silent", exited(0), "[]\n", "", true, ScanStatus::no_audio_classes, "[]"},
        JudgeCase{"empty_with_spaces", exited(0), "[ ]\n", "", true, ScanStatus::no_audio_classes, "[]"},
        JudgeCase{"empty_with_library_line", exited(0), "[]\n", "vst3_gui_scan_module: skip 'a': no\n", true,
                  ScanStatus::failed, "[]"},
        JudgeCase{"empty_with_library_line_after_chatter", exited(0), "[]\n",
                  "loading\nvst3_gui_scan_module: unknown exception for 'a'\n", true, ScanStatus::failed, "[]"},
        JudgeCase{"empty_with_module_chatter", exited(0), "[]\n", "skip\n", true, ScanStatus::no_audio_classes,
                  "[]"},
        JudgeCase{"empty_with_library_name_inside_a_line", exited(0), "[]\n", "see vst3_gui_scan_module: x\n", true,
                  ScanStatus::no_audio_classes, "[]"},
        JudgeCase{"nothing_but_chatter", exited(0), "", "note\n", true, ScanStatus::failed, "[]"},
        JudgeCase{"no_newline", exited(0), kReport, "", true, ScanStatus::failed, "[]"},
        JudgeCase{"two_newlines", exited(0), kLine + "\n", "", true, ScanStatus::failed, "[]"},
        JudgeCase{"two_reports", exited(0), "[]\n[]\n", "", true, ScanStatus::failed, "[]"},
        JudgeCase{"nothing", exited(0), "", "", true, ScanStatus::failed, "[]"},
        JudgeCase{"not_an_array", exited(0), "{}\n", "", true, ScanStatus::failed, "[]"},
        JudgeCase{"cut_short", exited(0), "[{\"name\":\n", "", true, ScanStatus::failed, "[]"},
        JudgeCase{"nested_200_deep", exited(0), std::string(200, '[') + std::string(200, ']') + "\n", "", true,
                  ScanStatus::ok, std::string(200, '[') + std::string(200, ']')},
        JudgeCase{"nested_100000_deep", exited(0), std::string(100000, '[') + std::string(100000, ']') + "\n", "",
                  true, ScanStatus::failed, "[]"},
        JudgeCase{"byte_order_mark", exited(0), "\xEF\xBB\xBF" + kLine, "", true, ScanStatus::failed, "[]"},
        JudgeCase{"nul_after_report", exited(0), std::string(kReport) + std::string("\0[]\n", 4), "", true,
                  ScanStatus::failed, "[]"},
        JudgeCase{"not_utf8", exited(0), "[\"\xE9\"]\n", "", true, ScanStatus::failed, "[]"},
        JudgeCase{"more_than_kept", exited(0), kLine, "", false, ScanStatus::failed, "[]"},
        JudgeCase{"usage_status", exited(2), "", "usage\n", true, ScanStatus::failed, "[]"},
        JudgeCase{"report_but_status_101", exited(101), kLine, "", true, ScanStatus::failed, "[]"},
        JudgeCase{"segfault", signalled(SIGSEGV), "", "", true, ScanStatus::crashed, "[]"},
        JudgeCase{"killed_after_report", signalled(SIGKILL), kLine, "", true, ScanStatus::crashed, "[]"},
        JudgeCase{"deadline", timed_out(), "", "hang\n", true, ScanStatus::timeout, "[]"},
        JudgeCase{"deadline_after_report", timed_out(), kLine, "", true, ScanStatus::timeout, "[]"},
        JudgeCase{"end_unknown", ChildEnd{}, "[]\n", "", true, ScanStatus::failed, "[]"}),
    [](const testing::TestParamInfo<JudgeCase>& info) { return std::string(info.param.name); });

TEST(Judge, DiagnosticsBecomeUtf8)
{
    const auto outcome = judge_scan(exited(0), "[]\n", true, "bad \xE9 byte\n");
    EXPECT_EQ(outcome.diagnostics, "bad \xEF\xBF\xBD byte\n");
}

TEST(Judge, TheListingOptionIsRefused)
{
    const auto refused = scan_all::refused_path("--list");
    ASSERT_TRUE(refused);
    EXPECT_EQ(scan_all::open_result_object("--list", *refused),
              R"({"path":"--list","status":"failed","plugins":[],"exit":null,"signal":null,)"
              R"("diagnostics":"plugin_scan_all: not scanned: the scanner reads '--list' as its listing option\n","reason":"listing-option","sandbox":false,"sandbox_refused":[])");
    for (const char* path : {"--LIST", "-list", "./--list", "--list "})
        EXPECT_FALSE(scan_all::refused_path(path)) << path;
}

TEST(ResultLine, OkLineHoldsTheReportVerbatim)
{
    const auto outcome = judge_scan(exited(0), kLine, true, "");
    EXPECT_EQ(scan_all::result_line(scan_all::open_result_object("/a.vst3", outcome), false),
              std::string(R"({"path":"/a.vst3","status":"ok","plugins":)") + kReport
                  + R"(,"exit":0,"signal":null,"diagnostics":"","sandbox":false,"sandbox_refused":[],"cached":false})" + "\n");
}

TEST(ResultLine, CrashHasNullExitAndSignalName)
{
    const auto outcome = judge_scan(signalled(SIGSEGV), "", true, "dying \"now\"\n");
    EXPECT_EQ(scan_all::result_line(scan_all::open_result_object("/q\"\xE9.vst3", outcome), true),
              "{\"path\":\"/q\\\"\xEF\xBF\xBD.vst3\",\"status\":\"crashed\",\"plugins\":[],\"exit\":null,"
              "\"signal\":\"SIGSEGV\",\"diagnostics\":\"dying \\\"now\\\"\\n\",\"reason\":\"signal\",\"sandbox\":false,\"sandbox_refused\":[],\"cached\":true}\n");
}

struct ReasonCase
{
    ChildEnd end;
    std::string out, err;
    std::string reason;
};

// The word of each way a scan fails, from the scanner's status and the
// library's lines; a path in a line cannot pass for the reason.
TEST(Judge, EachFailureHasItsReason)
{
    const std::string skip = "vst3_gui_scan_module: skip '/a is not a module directory.': ";
    const std::vector<ReasonCase> cases = {
        {exited(0), kLine, "", ""},
        {exited(0), "[]\n", "module chatter\n", ""},
        {timed_out(), "", "", "time-limit"},
        {signalled(SIGBUS), "", "", "signal"},
        {exited(4), "", "plugin_scanner: module '/a' ended the process by calling exit\n", "exit-called"},
        {exited(101), "", "plugin_scanner: failed to write to stdout: x\n", "scanner-error"},
        {exited(0), "", "", "bad-report"},
        {exited(0), "[1]\n[2]\n", "", "bad-report"},
        {exited(0), "[]\n", "vst3_gui_scan_module: skip '/a': /a is not a module directory.\n", "not-a-bundle"},
        {exited(0), "[]\n", skip + "dlopen failed.\n/a/x.so: cannot open shared object file\n", "load-failed"},
        {exited(0), "[]\n", skip + "The shared library does not export the required 'GetPluginFactory' function\n",
         "no-entry-point"},
        {exited(0), "[]\n", "chatter\n" + skip + "Calling 'ModuleEntry' failed\n", "entry-failed"},
        {exited(0), "[]\n", skip + "Calling 'GetPluginFactory' returned nullptr\n", "no-factory"},
        {exited(0), "[]\n", skip + "something the SDK says one day\n", "not-loaded"},
        {exited(0), "[]\n", "vst3_gui_scan_module: exception for '/a': boom\n", "exception"},
        {exited(0), "[]\n", "vst3_gui_scan_module: unknown exception for '/a'\n", "exception"},
        {exited(0), "[]\n", "vst3_gui_scan_module: '/a' claims 99999 classes; only the first 10000 are read\n",
         "not-loaded"},
    };
    for (const ReasonCase& c : cases)
        EXPECT_EQ(judge_scan(c.end, c.out, true, c.err).reason, c.reason) << c.err << c.out;
}

TEST(ResultLine, StatusNames)
{
    const std::vector<std::pair<ChildEnd, std::string>> cases = {
        {timed_out(), R"("status":"timeout","plugins":[],"exit":null,"signal":"SIGKILL")"},
        {exited(3), R"("status":"failed","plugins":[],"exit":3,"signal":null)"},
    };
    for (const auto& [end, expected] : cases) {
        const std::string line = scan_all::open_result_object("p", judge_scan(end, "", true, ""));
        EXPECT_NE(line.find(expected), std::string::npos) << line;
    }
    const std::string empty = scan_all::open_result_object("p", judge_scan(exited(0), "[]\n", true, ""));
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
    auto outcome = judge_scan(exited(0), kLine, true, "module says hi");
    scan_all::add_sandbox_refusals(outcome, "sandbox refused: keyctl\n"
                                            "sandbox refused: socket(AF_INET, SOCK_STREAM) (3 times)\n");
    EXPECT_EQ(outcome.diagnostics,
              "module says hi\nsandbox refused: keyctl\nsandbox refused: socket(AF_INET, SOCK_STREAM) (3 times)\n");
    const std::string line = scan_all::open_result_object("/a.vst3", outcome);
    EXPECT_EQ(line.substr(line.find(",\"sandbox\":")),
              R"(,"sandbox":false,"sandbox_refused":[{"what":"keyctl","times":1},)"
              R"x({"what":"socket(AF_INET, SOCK_STREAM)","times":3}])x");
    EXPECT_EQ(scan_all::line_after_scan(scan_all::ModuleInfoMode::off, "/a.vst3", outcome).refused, true);
    EXPECT_EQ(scan_all::line_after_scan(scan_all::ModuleInfoMode::off, "/a.vst3", judge_scan(exited(0), kLine, true, ""))
                  .refused,
              false);

    auto waiting = scan_all::judge_probe(signalled(SIGSEGV), "", true, "probe died\n");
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
