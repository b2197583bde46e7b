// SPDX-License-Identifier: GPL-3.0-or-later
// plugin_scan_module: the scanner's scan, byte for byte, and its one verdict
// record on the caller's descriptor, which nothing that module code writes
// reaches.
#include "tests/e2e/scanner_run.h"
#include "tests/support/record_pipe.h"

#include <csignal>
#include <gtest/gtest.h>
#include <sstream>
#include <set>

namespace e2e {
namespace {

constexpr int kVerdictFd = 3;

struct ChannelRun
{
    test_support::ProcessResult result;
    std::string records;  // what reached the verdict descriptor
};

// `argv` run with descriptor `fd` on a pipe of its own, through the same
// shell whatever the program, so that the programs compared see the same
// descriptors.
ChannelRun run_with_channel(const std::vector<std::string>& argv, int fd = kVerdictFd, int timeout_seconds = 60)
{
    test_support::RecordPipe pipe;
    test_support::ProcessOptions options;
    options.argv = pipe.with_descriptor(fd, argv);
    options.timeout_seconds = timeout_seconds;
    ChannelRun run{test_support::run_process(options), {}};
    run.records = pipe.take();
    return run;
}

ChannelRun scan_module(const std::string& path, int timeout_seconds = 60)
{
    return run_with_channel({PLUGIN_SCAN_MODULE_PATH, "--verdict-fd", std::to_string(kVerdictFd), path},
                            kVerdictFd, timeout_seconds);
}

struct VerdictCase
{
    const char* name;
    std::string path;     // a fixture's bundle, or another path
    std::string verdict;  // the one record; empty: none
};

std::ostream& operator<<(std::ostream& out, const VerdictCase& c) { return out << c.name; }

class Verdict : public testing::TestWithParam<VerdictCase>
{
};

std::string case_name(const testing::TestParamInfo<VerdictCase>& info) { return info.param.name; }

// The same standard output, standard error and end as plugin_scanner's, and
// on the descriptor the one record that the library's own result gives,
// whatever the module wrote to stderr; none where module code ended the
// process before the scan was done.
TEST_P(Verdict, IsTheLibrarysAndTheScanIsTheScanners)
{
    const VerdictCase& c = GetParam();
    const ChannelRun scanner = run_with_channel({PLUGIN_SCANNER_PATH, c.path});
    const ChannelRun module = scan_module(c.path);
    EXPECT_EQ(module.result.out, scanner.result.out);
    EXPECT_EQ(module.result.err, scanner.result.err);
    EXPECT_EQ(module.result.exit_status, scanner.result.exit_status);
    EXPECT_EQ(module.result.signal, scanner.result.signal);
    EXPECT_EQ(scanner.records, "");
    EXPECT_EQ(module.records, c.verdict.empty() ? "" : c.verdict + "\n");
}

INSTANTIATE_TEST_SUITE_P(
    Scanned, Verdict,
    testing::Values(VerdictCase{"basic", fixture_bundle("basic"), "verdict loaded 1"},
                    VerdictCase{"two_audio", fixture_bundle("two_audio"), "verdict loaded 2"},
                    VerdictCase{"controller_only", fixture_bundle("controller_only"), "verdict loaded 0"},
                    VerdictCase{"empty_factory", fixture_bundle("empty_factory"), "verdict loaded 0"},
                    VerdictCase{"absurd_count", fixture_bundle("absurd_count"), "verdict loaded 1"},
                    VerdictCase{"chatty", fixture_bundle("chatty"), "verdict loaded 1"},
                    VerdictCase{"exit_false", fixture_bundle("exit_false"), "verdict loaded 1"},
                    // Both processes go on after the module's fork; only ours tells.
                    VerdictCase{"forks_once", fixture_bundle("forks_once"), "verdict loaded 1"},
                    // The library's line fails to be written (stderr on /dev/full).
                    VerdictCase{"hides_stderr", fixture_bundle("hides_stderr"), "verdict failed exception"}),
    case_name);

INSTANTIATE_TEST_SUITE_P(
    NotScanned, Verdict,
    testing::Values(
        VerdictCase{"missing", "/nonexistent/Missing.vst3", "verdict failed not-a-bundle"},
        VerdictCase{"plain_directory", std::string(FIXTURE_MODULES_DIR) + "/plain_directory",
                    "verdict failed not-a-bundle"},
        VerdictCase{"text_so", fixture_bundle("text_so"), "verdict failed load-failed"},
        VerdictCase{"fifo_so", fixture_bundle("fifo_so"), "verdict failed load-failed"},
        VerdictCase{"missing_module_exit", fixture_bundle("missing_module_exit"), "verdict failed no-entry-point"},
        VerdictCase{"entry_false", fixture_bundle("entry_false"), "verdict failed entry-failed"},
        VerdictCase{"factory_null", fixture_bundle("factory_null"), "verdict failed no-factory"},
        VerdictCase{"factory_refuses_iid", fixture_bundle("factory_refuses_iid"), "verdict failed no-factory"},
        VerdictCase{"entry_throws_std", fixture_bundle("entry_throws_std"), "verdict failed exception"},
        VerdictCase{"class_info_throws_int", fixture_bundle("class_info_throws_int"), "verdict failed exception"}),
    case_name);

// What the module writes to stderr makes a reader of it take the library's
// line for something else, lose it, or find one that the library never
// wrote; the record holds.
INSTANTIATE_TEST_SUITE_P(
    StderrFaults, Verdict,
    testing::Values(
        VerdictCase{"partial_no_factory", fixture_bundle("partial_no_factory"), "verdict failed no-factory"},
        VerdictCase{"flood_entry_false", fixture_bundle("flood_entry_false"), "verdict failed entry-failed"},
        VerdictCase{"fake_skip_line", fixture_bundle("fake_skip_line"), "verdict loaded 1"},
        VerdictCase{"fake_skip_line_no_audio", fixture_bundle("fake_skip_line_no_audio"), "verdict loaded 0"}),
    case_name);

// Ended by module code, or by what it did to the process: no record.
INSTANTIATE_TEST_SUITE_P(
    Ended, Verdict,
    testing::Values(VerdictCase{"entry_exits", fixture_bundle("entry_exits"), ""},
                    // Its exit function ends the process as the module is released.
                    VerdictCase{"exit_exits", fixture_bundle("exit_exits"), ""},
                    VerdictCase{"entry_thread_exits", fixture_bundle("entry_thread_exits"), ""},
                    VerdictCase{"entry_segfault", fixture_bundle("entry_segfault"), ""},
                    VerdictCase{"exit_throws", fixture_bundle("exit_throws"), ""},
                    // Closes every descriptor from 3 up, the verdict's among them.
                    VerdictCase{"closes_descriptors", fixture_bundle("closes_descriptors"), ""},
                    // The scanner's own refusal, before any module code.
                    VerdictCase{"invalid_utf8_path", "\xFF.vst3", ""}),
    case_name);

// A module that never returns leaves no record either; the caller's time
// limit ends it.
TEST(Verdict, AHangingModuleLeavesNone)
{
    const ChannelRun run = scan_module(fixture_bundle("entry_hangs"), 1);
    EXPECT_EQ(run.result.signal, SIGKILL);
    EXPECT_EQ(run.records, "");
}

// The record tells the scan, written before the report: a report that
// cannot be written changes the status, not the record.
TEST(Verdict, ComesBeforeTheReport)
{
    test_support::RecordPipe pipe;
    test_support::ProcessOptions options;
    options.argv = pipe.with_descriptor(
        kVerdictFd, {PLUGIN_SCAN_MODULE_PATH, "--verdict-fd", std::to_string(kVerdictFd), fixture_bundle("basic")});
    options.close_stdout_read_end = true;
    const test_support::ProcessResult result = test_support::run_process(options);
    EXPECT_EQ(result.exit_status, 101);
    EXPECT_EQ(result.err, "plugin_scanner: failed to write to stdout: Broken pipe\n");
    EXPECT_EQ(pipe.take(), "verdict loaded 1\n");
}

// The descriptors that /bin/ls, started by the module, listed on stderr.
std::set<std::string> child_descriptors(const std::string& err)
{
    std::istringstream lines(err);
    std::string line;
    while (std::getline(lines, line) && line != "starts_process: the child's descriptors:") {
    }
    std::set<std::string> listed;
    while (std::getline(lines, line) && line.find(':') == std::string::npos)
        listed.insert(line);
    return listed;
}

// What module code starts does not get the descriptor; another one that the
// caller left open it does get, and so does the scanner's child the same
// descriptor when plugin_scanner is run.
TEST(Verdict, TheDescriptorIsNotHandedToWhatTheModuleStarts)
{
    const std::string module = std::string(CHANNEL_FIXTURES_DIR) + "/starts_process.vst3";
    const std::vector<std::string> other_open = {"/bin/sh", "-c", "exec \"$@\" 8</dev/null", "sh"};
    std::vector<std::string> channel = other_open;
    channel.insert(channel.end(), {PLUGIN_SCAN_MODULE_PATH, "--verdict-fd", "7", module});
    std::vector<std::string> scanner = other_open;
    scanner.insert(scanner.end(), {PLUGIN_SCANNER_PATH, module});

    const ChannelRun with_channel = run_with_channel(channel, 7);
    ASSERT_EQ(with_channel.result.exit_status, 0) << with_channel.result.err;
    EXPECT_EQ(with_channel.records, "verdict loaded 1\n");
    const std::set<std::string> listed = child_descriptors(with_channel.result.err);
    EXPECT_EQ(listed.count("8"), 1u) << with_channel.result.err;
    EXPECT_EQ(listed.count("7"), 0u) << with_channel.result.err;

    const ChannelRun plain = run_with_channel(scanner, 7);
    ASSERT_EQ(plain.result.exit_status, 0) << plain.result.err;
    EXPECT_EQ(child_descriptors(plain.result.err).count("7"), 1u) << plain.result.err;
}

// The protocol's version, which needs no module and no descriptor, and the
// command lines it refuses: its usage line, or which descriptor, and 2.
TEST(Verdict, ProtocolAndCommandLine)
{
    const std::string usage = "usage: plugin_scan_module --verdict-fd N <path.vst3> | --verdict-protocol\n";
    const std::string basic = fixture_bundle("basic");
    struct Case
    {
        std::vector<std::string> args;
        int exit_status;
        std::string out, err;
    };
    const std::vector<Case> cases = {
        {{"--verdict-protocol"}, 0, "plugin_scan_module verdict 1\n", ""},
        {{}, 2, "", usage},
        {{basic}, 2, "", usage},
        {{"--list"}, 2, "", usage},
        {{"--verdict-protocol", basic}, 2, "", usage},
        {{"--verdict-fd", "3"}, 2, "", usage},
        {{"--verdict-fd", "3", basic, basic}, 2, "", usage},
        {{"--verdict-fd=3", basic}, 2, "", usage},
        {{"--verdict-fd", "1000", basic}, 2, "",
         "plugin_scan_module: --verdict-fd wants an open descriptor above 2, not '1000'\n"},
        {{"--verdict-fd", "2", basic}, 2, "",
         "plugin_scan_module: --verdict-fd wants an open descriptor above 2, not '2'\n"},
        {{"--verdict-fd", "3x", basic}, 2, "",
         "plugin_scan_module: --verdict-fd wants an open descriptor above 2, not '3x'\n"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> argv = {PLUGIN_SCAN_MODULE_PATH};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        SCOPED_TRACE(testing::PrintToString(c.args));
        // Descriptor 3 is open for the cases that name it, 1000 is not.
        const ChannelRun run = run_with_channel(argv);
        EXPECT_EQ(run.result.exit_status, c.exit_status);
        EXPECT_EQ(run.result.out, c.out);
        EXPECT_EQ(run.result.err, c.err);
        EXPECT_EQ(run.records, "");
    }
}

}  // namespace
}  // namespace e2e
