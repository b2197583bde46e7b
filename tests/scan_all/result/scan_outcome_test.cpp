// SPDX-License-Identifier: GPL-3.0-or-later
#include "scan_all/result/result_line.h"
#include "scan_all/result/scan_outcome.h"
#include "scan_all/process/signals.h"

#include <csignal>
#include <gtest/gtest.h>

namespace {

using scan_all::ChildEnd;
using scan_all::judge_scan;
using scan_all::ScanStatus;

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

// Has no final newline, so it doubles as the expected plugins text; kLine adds the newline that a
// usable report must end with.
constexpr const char* kReport = R"([{"name":"A","vendor":"V","uid":"00","path":"/a.vst3","subcategories":""}])";

struct JudgeCase
{
    const char* name;
    ChildEnd end;
    std::string out;
    std::string err;
    bool stdout_complete;
    ScanStatus status;
    // Compared as text, not as parsed JSON; each row whose status is not ok expects "[]", even
    // when stdout held a full report.
    std::string plugins;
};

std::ostream& operator<<(std::ostream& out, const JudgeCase& c) { return out << c.name; }

// The table registers this suite as Table/Judge, so the plain TEST(Judge, ...) cases further down
// form a separate suite and do not clash with this fixture class.
class Judge : public testing::TestWithParam<JudgeCase>
{
};

TEST_P(Judge, GivesStatusAndPlugins)
{
    const JudgeCase& c = GetParam();
    const auto outcome = judge_scan(c.end, c.out, c.stdout_complete, c.err);
    EXPECT_EQ(scan_all::status_name(outcome.status), scan_all::status_name(c.status));
    EXPECT_EQ(outcome.plugins, c.plugins);
    // The child's end must come through unchanged whatever the verdict: exit status 101 stays in
    // the outcome although the scan is judged failed.
    EXPECT_EQ(outcome.end.exit_status, c.end.exit_status);
    EXPECT_EQ(outcome.end.signal, c.end.signal);
}

const std::string kLine = std::string(kReport) + "\n";

// A report counts when the child exits with 0 and stdout is one UTF-8 JSON array followed by a
// single newline. An empty array is no_audio_classes, unless a stderr line starts with the
// library's prefix, which turns it into failed; the same prefix in mid-line does not count. "[ 1 ,
// 2 ]" keeps its spaces, while "[ ]" comes out as "[]". Nesting of 200 must pass and 100000 must
// be judged failed. The NUL row gives its length, 4, since the literal would otherwise end at its
// first byte.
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
    // 0xE9 opens a three-byte UTF-8 sequence, but a space follows, so that byte alone becomes
    // U+FFFD (EF BF BD) and the text around it stays.
    const auto outcome = judge_scan(exited(0), "[]\n", true, "bad \xE9 byte\n");
    EXPECT_EQ(outcome.diagnostics, "bad \xEF\xBF\xBD byte\n");
}

TEST(Judge, TheListingOptionIsRefused)
{
    const auto refused = scan_all::refused_path("--list");
    ASSERT_TRUE(refused);
    // The object is still open here: no closing brace and no "cached" member, both of which
    // result_line adds. Exit and signal are both null since no child ran.
    EXPECT_EQ(scan_all::open_result_object("--list", *refused),
              R"({"path":"--list","status":"failed","plugins":[],"exit":null,"signal":null,)"
              R"("diagnostics":"plugin_scan_all: not scanned: the scanner reads '--list' as its listing option\n","reason":"listing-option","sandbox":false)");
    for (const char* path : {"--LIST", "-list", "./--list", "--list "})
        EXPECT_FALSE(scan_all::refused_path(path)) << path;
}

TEST(ResultLine, OkLineHoldsTheReportVerbatim)
{
    const auto outcome = judge_scan(exited(0), kLine, true, "");
    EXPECT_EQ(scan_all::result_line(scan_all::open_result_object("/a.vst3", outcome), false),
              std::string(R"({"path":"/a.vst3","status":"ok","plugins":)") + kReport
                  + R"(,"exit":0,"signal":null,"diagnostics":"","sandbox":false,"cached":false})" + "\n");
}

TEST(ResultLine, CrashHasNullExitAndSignalName)
{
    const auto outcome = judge_scan(signalled(SIGSEGV), "", true, "dying \"now\"\n");
    // Path and diagnostics are both escaped for JSON, and the stray byte in the path becomes
    // U+FFFD too. The true passed here reaches "cached" alone.
    EXPECT_EQ(scan_all::result_line(scan_all::open_result_object("/q\"\xE9.vst3", outcome), true),
              "{\"path\":\"/q\\\"\xEF\xBF\xBD.vst3\",\"status\":\"crashed\",\"plugins\":[],\"exit\":null,"
              "\"signal\":\"SIGSEGV\",\"diagnostics\":\"dying \\\"now\\\"\\n\",\"reason\":\"signal\",\"sandbox\":false,\"cached\":true}\n");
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
    // This path contains the very text that marks a not-a-bundle failure, so the rows built on it
    // pass only if the reason is read from what follows the quoted path: with "dlopen failed."
    // after it the answer is load-failed.
    const std::string skip = "vst3_gui_scan_module: skip '/a is not a module directory.': ";
    // Outcomes that did not fail expect an empty reason. With an empty report the library's line
    // decides, and wording that matches no known text falls back to not-loaded, as does the line
    // about too many classes.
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
