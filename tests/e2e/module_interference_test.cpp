// SPDX-License-Identifier: GPL-3.0-or-later
// Modules that interfere with the scanner's process from inside it: with its
// descriptors, its signal dispositions, its stdout from a thread, or by
// calling exit() or pthread_exit(). Whatever they do short of killing the process, the report
// reaches the stdout the scanner was started with, or the status says that
// it did not.
#include "tests/e2e/scanner_run.h"

#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <sstream>

namespace e2e {
namespace {

using test_support::ProcessOptions;
using test_support::run_process;

// The report of a fixture with one audio class whose uid counts up from `first`.
std::string one_class_report(const std::string& name, const std::string& vendor, unsigned first,
                             const std::string& path)
{
    std::ostringstream uid;
    uid << std::hex << std::uppercase;
    for (unsigned i = 0; i < 16; ++i)
        uid << first + i;
    return with_path(R"([{"name":")" + name + R"(","vendor":")" + vendor + R"(","uid":")" + uid.str() +
                         R"(","path":"@PATH@","subcategories":""}])"
                         "\n",
                     path);
}

std::map<std::string, std::string> environment_with(const std::string& key, const std::string& value)
{
    std::map<std::string, std::string> env = test_support::current_environment();
    env[key] = value;
    return env;
}

std::string contents_of(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

const std::string kStdoutGone = "plugin_scanner: failed to write to stdout: Bad file descriptor\n";

// A module that closes every descriptor from 3 up takes the saved stdout
// with it: no report anywhere else, status 101.
TEST(ModuleInterference, SavedStdoutClosedByTheModuleGives101)
{
    const auto result = scan({fixture_bundle("closes_descriptors")});
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, kStdoutGone);
    EXPECT_EQ(result.exit_status, 101);
}

// A module's log file never gets the number of a standard stream that was
// closed at start, so the report cannot end up in it.
struct ClosedAtStartCase
{
    const char* name;
    std::vector<int> closed;
    std::string err;
    int exit_status;
};

std::ostream& operator<<(std::ostream& out, const ClosedAtStartCase& c) { return out << c.name; }

class ClosedAtStart : public testing::TestWithParam<ClosedAtStartCase>
{
};

TEST_P(ClosedAtStart, ModuleFilesNeverTakeAStandardDescriptor)
{
    const ClosedAtStartCase& c = GetParam();
    TempDir dir;
    const fs::path log = dir.path() / "module.log";
    const std::string path = fixture_bundle("opens_log");
    ProcessOptions options;
    options.argv = {PLUGIN_SCANNER_PATH, path};
    options.env = environment_with("FIXTURE_LOG_FILE", log.string());
    options.closed_descriptors = c.closed;
    const auto result = run_process(options);
    const bool stdout_open = std::find(c.closed.begin(), c.closed.end(), 1) == c.closed.end();
    EXPECT_EQ(result.out, stdout_open ? one_class_report("Logging Audio", "Logging Vendor", 0x60, path) : "");
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(result.exit_status, c.exit_status);
    EXPECT_EQ(contents_of(log), "opens_log: loaded\n");
}

INSTANTIATE_TEST_SUITE_P(
    Descriptors, ClosedAtStart,
    testing::Values(ClosedAtStartCase{"none", {}, "", 0},
                    ClosedAtStartCase{"stdin", {0}, "", 0},
                    ClosedAtStartCase{"stdout", {1}, kStdoutGone, 101},
                    ClosedAtStartCase{"stdin_and_stdout", {0, 1}, kStdoutGone, 101},
                    ClosedAtStartCase{"all_three", {0, 1, 2}, "", 101}),
    [](const testing::TestParamInfo<ClosedAtStartCase>& info) { return std::string(info.param.name); });

// A thread of the module that writes to descriptor 1 all the time, before,
// during and after the report: none of it on stdout, in any run.
TEST(ModuleInterference, ModuleThreadWritingToStdoutNeverReachesIt)
{
    const std::string path = fixture_bundle("thread_writes_stdout");
    const std::string report = one_class_report("Threaded Audio", "Threaded Vendor", 0x70, path);
    const std::string tick = "thread_writes_stdout: tick\n";
    for (int run = 0; run < 40; ++run) {
        const auto result = scan({path});
        ASSERT_EQ(result.out, report) << "run " << run;
        ASSERT_EQ(result.exit_status, 0) << "run " << run;
        ASSERT_FALSE(result.err.empty()) << "run " << run;
        for (size_t at = 0; at < result.err.size(); at += tick.size())
            ASSERT_EQ(result.err.compare(at, tick.size(), tick), 0) << "run " << run << ": " << result.err;
    }
}

// A module that sets a write's signal back to its default cannot turn the
// failed write of the report into death by that signal: a reader that went
// away (SIGPIPE), or a file-size limit it took down to 0 with the report going
// to a regular file (SIGXFSZ).
struct WriteSignalCase
{
    const char* name;
    const char* fixture;
    bool stdout_to_file;  // otherwise a pipe without reader
    std::string err;
};

std::ostream& operator<<(std::ostream& out, const WriteSignalCase& c) { return out << c.name; }

class WriteSignalRestored : public testing::TestWithParam<WriteSignalCase>
{
};

TEST_P(WriteSignalRestored, FailedReportWriteGives101)
{
    const WriteSignalCase& c = GetParam();
    TempDir dir;
    const fs::path report = dir.path() / "report.json";
    ProcessOptions options;
    options.argv = {PLUGIN_SCANNER_PATH, fixture_bundle(c.fixture)};
    if (c.stdout_to_file) {
        std::ofstream(report).flush();
        options.stdout_file = report.string();
    }
    else
        options.close_stdout_read_end = true;
    const auto result = run_process(options);
    EXPECT_EQ(result.signal, 0);
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(result.exit_status, 101);
    EXPECT_EQ(contents_of(report), "");
}

INSTANTIATE_TEST_SUITE_P(
    Signals, WriteSignalRestored,
    testing::Values(WriteSignalCase{"sigpipe", "sigpipe_default", false,
                                    "plugin_scanner: failed to write to stdout: Broken pipe\n"},
                    WriteSignalCase{"sigxfsz", "file_size_limit", true,
                                    "plugin_scanner: failed to write to stdout: File too large\n"}),
    [](const testing::TestParamInfo<WriteSignalCase>& info) { return std::string(info.param.name); });

// A report far larger than a pipe holds, on a non-blocking pipe: the scanner
// waits for the reader and writes it whole.
TEST(ModuleInterference, NonBlockingStdoutGetsTheWholeReport)
{
    const std::string path = fixture_bundle("many_classes");
    const auto blocking = scan({path});
    ASSERT_GT(blocking.out.size(), 4u * 65536u);
    ProcessOptions options;
    options.argv = {PLUGIN_SCANNER_PATH, path};
    options.nonblocking_stdout = true;
    const auto result = run_process(options);
    EXPECT_EQ(result.out, blocking.out);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.exit_status, 0);
}

// A module that forks at load: the copy goes on with the scan too, but only
// the scanner's own process writes a report. The fixture forks once, by
// construction; what is left of the run's process group is killed after it.
TEST(ModuleInterference, ForkedCopyWritesNoReport)
{
    const std::string path = fixture_bundle("forks_once");
    ProcessOptions options;
    options.argv = {PLUGIN_SCANNER_PATH, path};
    options.own_process_group = true;  // the fork is bounded by the fixture; the group by this
    const auto result = run_process(options);
    EXPECT_EQ(result.out, one_class_report("Forking Audio", "Forking Vendor", 0x90, path));
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.exit_status, 0);
}

// Module code that ends the process (exit, quick_exit) or the scanner's
// thread (pthread_exit, whose unwind passes every handler and runs the
// destructors on its way), wherever it does so: no report, one line naming
// the module and what it called, status 4.
struct EndsTheProcessCase
{
    const char* fixture;
    const char* called;
};

std::ostream& operator<<(std::ostream& out, const EndsTheProcessCase& c) { return out << c.fixture; }

class ModuleEndsTheProcess : public testing::TestWithParam<EndsTheProcessCase>
{
};

TEST_P(ModuleEndsTheProcess, EndsWithStatus4AndALine)
{
    const EndsTheProcessCase& c = GetParam();
    const std::string path = fixture_bundle(c.fixture);
    const auto result = scan({path});
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "plugin_scanner: module '" + path + "' ended the process by calling " + c.called + "\n");
    EXPECT_EQ(result.exit_status, 4);
    EXPECT_EQ(result.signal, 0);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, ModuleEndsTheProcess,
                         testing::Values(EndsTheProcessCase{"entry_exits", "exit"},
                                         EndsTheProcessCase{"entry_quick_exits", "exit"},
                                         EndsTheProcessCase{"class_info_exits", "exit"},
                                         EndsTheProcessCase{"exit_exits", "exit"},
                                         EndsTheProcessCase{"entry_thread_exits", "pthread_exit"},
                                         EndsTheProcessCase{"factory_thread_exits", "pthread_exit"},
                                         EndsTheProcessCase{"class_info_thread_exits", "pthread_exit"}),
                         [](const testing::TestParamInfo<EndsTheProcessCase>& info) {
                             return std::string(info.param.fixture);
                         });

}  // namespace
}  // namespace e2e
