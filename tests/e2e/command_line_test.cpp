// SPDX-License-Identifier: GPL-3.0-or-later
// The command line: usage, dispatch between listing and scanning, arguments
// that are not UTF-8, and writes that fail.
#include "tests/e2e/scanner_run.h"

#include <csignal>
#include <gtest/gtest.h>

namespace e2e {
namespace {

using test_support::ProcessOptions;
using test_support::ProcessResult;
using test_support::run_process;

// Runs the scanner as a child process and checks what it leaves behind: standard output, standard
// error, exit status and, where death is possible, the signal. The expected statuses are 0 for a
// finished run, even one that skipped its module, 2 for a missing argument, and 101 for an
// argument that is not UTF-8 or output that was lost. Families of similar inputs are tables of
// cases run through one parameterized body. Modules come from prepared fixture bundles, and
// temporary directories keep the machine's own files out of the results.
TEST(CommandLine, WithoutArgumentPrintsUsageOnStderr)
{
    const auto result = scan({});
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, kUsage);
    // Pins the length apart from kUsage, so a change made to the scanner's text and the constant
    // together still fails here.
    EXPECT_EQ(result.err.size(), 43u);
    EXPECT_EQ(result.exit_status, 2);
}

TEST(CommandLine, ProgramNameMayBeAnyUtf8)
{
    ProcessOptions options;
    // The file to run is given apart from argv, which leaves argument 0 free to be a name that is
    // no path to the scanner.
    options.program = PLUGIN_SCANNER_PATH;
    options.argv = {"sc\xC3\xA4nner"};
    const auto result = run_process(options);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, kUsage);
    EXPECT_EQ(result.exit_status, 2);
}

// Anything but exactly "--list" is a module path, handed on unchanged.
struct PathArgumentCase
{
    const char* name;
    std::string argument;
};

// GoogleTest prints a parameter through this operator; without it a failing case would be shown as
// raw bytes.
std::ostream& operator<<(std::ostream& out, const PathArgumentCase& c) { return out << c.name; }

class PathArgument : public testing::TestWithParam<PathArgumentCase>
{
};

TEST_P(PathArgument, IsScannedAsAModulePath)
{
    // Relative arguments such as "list" are looked up from the working directory, so it must hold
    // nothing that could match them.
    TempDir empty_working_directory;
    const std::string& argument = GetParam().argument;
    const auto result = scan({argument}, empty_working_directory.path());
    // The argument appears twice, once quoted by the library and once in the reason. For the empty
    // argument the line reads "skip '':  is not a module directory.", with two blanks before "is".
    EXPECT_EQ(result.err, "vst3_gui_scan_module: skip '" + argument + "': " + argument + " is not a module directory.\n");
    EXPECT_EQ(result.out, "[]\n");
    // A skipped module is no failure of the run: the report is an empty list and the status stays
    // 0.
    EXPECT_EQ(result.exit_status, 0);
}

// The last argument turns each case's name into the test's name, so names must be unique and use
// only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    NotTheListingSwitch, PathArgument,
    testing::Values(PathArgumentCase{"capitals", "--LIST"}, PathArgumentCase{"single_dash", "-list"},
                    PathArgumentCase{"no_dash", "list"}, PathArgumentCase{"trailing_blank", "--list "},
                    PathArgumentCase{"leading_blank", " --list"}, PathArgumentCase{"with_value", "--list=yes"},
                    PathArgumentCase{"double_dash", "--"}, PathArgumentCase{"empty", ""},
                    PathArgumentCase{"non_ascii", "caf\xC3\xA9.vst3"}),
    [](const testing::TestParamInfo<PathArgumentCase>& info) { return std::string(info.param.name); });

TEST(CommandLine, ArgumentsAfterTheFirstAreIgnored)
{
    const std::string path = fixture_bundle("basic");
    const auto alone = scan({path});
    // The extras include the listing switch and bytes that are not UTF-8: later arguments neither
    // change the mode nor undergo the check made on the first two.
    const auto with_extras = scan({path, "--list", "more", "\xFF\xFE", ""});
    EXPECT_EQ(with_extras.out, alone.out);
    EXPECT_EQ(with_extras.err, alone.err);
    EXPECT_EQ(with_extras.exit_status, 0);
    // Without this, two equally empty reports would pass the comparison above.
    EXPECT_NE(alone.out, "[]\n");

    TempDir working_directory;
    const auto listing_switch_second = scan({"--LIST", "--list"}, working_directory.path());
    EXPECT_EQ(listing_switch_second.out, "[]\n");
    EXPECT_EQ(listing_switch_second.err,
              "vst3_gui_scan_module: skip '--LIST': --LIST is not a module directory.\n");
}

// No variable of the environment shapes a scan; without HOME the listing
// searches only the machine's own locations.
TEST(CommandLine, EmptyEnvironmentChangesNothing)
{
    ProcessOptions options;
    options.argv = {PLUGIN_SCANNER_PATH, fixture_bundle("basic")};
    // An explicit empty map leaves the child with no variables, HOME included.
    options.env = std::map<std::string, std::string>{};
    const auto scanned = run_process(options);
    const auto usual = scan({fixture_bundle("basic")});
    EXPECT_EQ(scanned.out, usual.out);
    EXPECT_EQ(scanned.err, "");
    EXPECT_EQ(scanned.exit_status, 0);

    TempDir empty_home;
    options.argv = {PLUGIN_SCANNER_PATH, "--list"};
    const auto listed = run_process(options);
    // The home of this run holds no modules, so equal output means that a missing HOME adds
    // nothing to the listing and takes nothing away.
    const auto listed_with_empty_home = test_support::run_scanner({"--list"}, empty_home.path());
    EXPECT_EQ(listed.out, listed_with_empty_home.out);
    EXPECT_EQ(listed.err, "");
    EXPECT_EQ(listed.exit_status, 0);
}

// Argument 0 and argument 1 must be UTF-8; nothing is scanned or listed then.
struct InvalidArgumentCase
{
    const char* name;
    std::vector<std::string> argv;  // argv[0] included
};

std::ostream& operator<<(std::ostream& out, const InvalidArgumentCase& c) { return out << c.name; }

class InvalidArgument : public testing::TestWithParam<InvalidArgumentCase>
{
};

TEST_P(InvalidArgument, EndsWithStatus101AndADiagnostic)
{
    ProcessOptions options;
    // Set for each case because argument 0 may itself be the invalid text and could not serve to
    // find the scanner.
    options.program = PLUGIN_SCANNER_PATH;
    options.argv = GetParam().argv;
    const auto result = run_process(options);
    EXPECT_EQ(result.exit_status, 101);
    EXPECT_EQ(result.signal, 0);
    EXPECT_EQ(result.out, "");
    EXPECT_NE(result.err, "");
    // Neither the usage line nor a library line may appear: the arguments are refused before the
    // scanner picks what to do.
    EXPECT_EQ(result.err.find("usage:"), std::string::npos) << result.err;
    EXPECT_EQ(result.err.find("vst3_gui_scan_module"), std::string::npos) << result.err;
}

const std::string kScanner = PLUGIN_SCANNER_PATH;
const std::string kBasic = fixture_bundle("basic");

// Each case breaks UTF-8 in its own way. C0 AF spells "/" (0x2F) in two bytes where one is enough,
// ED A0 80 decodes to the surrogate D800, and F4 90 80 80 decodes to 0x110000, one past the last
// code point.
INSTANTIATE_TEST_SUITE_P(
    NotUtf8, InvalidArgument,
    testing::Values(
        InvalidArgumentCase{"arg1_byte_ff", {kScanner, "\xFF"}},
        InvalidArgumentCase{"arg1_latin1", {kScanner, "caf\xE9.vst3"}},
        InvalidArgumentCase{"arg1_truncated_sequence", {kScanner, "\xC3"}},
        InvalidArgumentCase{"arg1_overlong", {kScanner, "\xC0\xAF"}},
        InvalidArgumentCase{"arg1_surrogate", {kScanner, "\xED\xA0\x80"}},
        InvalidArgumentCase{"arg1_beyond_unicode", {kScanner, "\xF4\x90\x80\x80"}},
        InvalidArgumentCase{"arg1_module_path", {kScanner, kBasic + "\xFF"}},
        // Argument 0 is checked before the presence of argument 1.
        InvalidArgumentCase{"arg0_alone", {"plugin_scanner\xFF"}},
        InvalidArgumentCase{"arg0_with_list", {"plugin_scanner\xFF", "--list"}},
        InvalidArgumentCase{"arg0_with_module", {"\xC3", kBasic}}),
    [](const testing::TestParamInfo<InvalidArgumentCase>& info) { return std::string(info.param.name); });

// Output that cannot be written: status 101 and, where stderr still works, a
// line that names the stream. Never death by SIGPIPE.
struct FailedWriteCase
{
    const char* name;
    bool listing;  // --list over a home with modules; else a scan of a module
    // Takes precedence over listing: the scanner then gets argument 0 alone and writes its usage
    // line.
    bool no_argument;
    // Empty leaves the stream on the pipe that the test reads; the same holds for stderr_file.
    std::string stdout_file;
    std::string stderr_file;
    bool close_stdout_reader;
    bool close_stderr_reader;
    const char* stderr_names;  // must appear on stderr; null: stderr not readable
};

std::ostream& operator<<(std::ostream& out, const FailedWriteCase& c) { return out << c.name; }

class FailedWrite : public testing::TestWithParam<FailedWriteCase>
{
};

TEST_P(FailedWrite, EndsWithStatus101)
{
    const FailedWriteCase& c = GetParam();
    TempDir home;
    // Gives the listing a module to report, so that there is output to lose.
    copy_bundle("basic", home.path() / ".vst3", "Listed");

    ProcessOptions options;
    options.argv = {kScanner};
    if (!c.no_argument)
        options.argv.push_back(c.listing ? "--list" : kBasic);
    options.env = std::map<std::string, std::string>{{"HOME", home.path().string()}, {"PATH", "/usr/bin:/bin"}};
    options.stdout_file = c.stdout_file;
    options.stderr_file = c.stderr_file;
    options.close_stdout_read_end = c.close_stdout_reader;
    options.close_stderr_read_end = c.close_stderr_reader;
    const auto result = run_process(options);

    // Writing to a pipe whose reader is gone raises SIGPIPE, which kills a process that leaves it
    // at its default; the scanner must get the write error instead.
    EXPECT_EQ(result.signal, 0) << "killed by signal " << result.signal;
    EXPECT_EQ(result.exit_status, 101);
    // A usage line that stderr refuses must not turn up on stdout.
    if (c.no_argument) {
        EXPECT_EQ(result.out, "");
    }
    if (c.stderr_names) {
        EXPECT_NE(result.err.find(c.stderr_names), std::string::npos) << result.err;
        EXPECT_EQ(result.err.back(), '\n');
    }
}

// The two kinds of failure differ: /dev/full accepts the open and fails each write with ENOSPC,
// while a closed reader gives EPIPE.
INSTANTIATE_TEST_SUITE_P(
    Streams, FailedWrite,
    testing::Values(
        FailedWriteCase{"scan_stdout_full", false, false, "/dev/full", "", false, false, "stdout"},
        FailedWriteCase{"scan_stdout_reader_gone", false, false, "", "", true, false, "stdout"},
        FailedWriteCase{"list_stdout_full", true, false, "/dev/full", "", false, false, "stdout"},
        FailedWriteCase{"list_stdout_reader_gone", true, false, "", "", true, false, "stdout"},
        FailedWriteCase{"usage_stderr_full", false, true, "", "/dev/full", false, false, nullptr},
        FailedWriteCase{"usage_stderr_reader_gone", false, true, "", "", false, true, nullptr},
        FailedWriteCase{"scan_both_gone", false, false, "", "", true, true, nullptr},
        FailedWriteCase{"list_both_full", true, false, "/dev/full", "/dev/full", false, false, nullptr}),
    [](const testing::TestParamInfo<FailedWriteCase>& info) { return std::string(info.param.name); });

// A library diagnostic that cannot be written is a failed write too: the
// report still comes out whole, and the status says that something was lost.
// A scan that has nothing to say on stderr is not affected.
struct StderrFullCase
{
    const char* name;
    std::string module;
    std::string report;
    // 101 only where a line of the library itself was lost.
    int exit_status;
};

std::ostream& operator<<(std::ostream& out, const StderrFullCase& c) { return out << c.name; }

class ScanWithStderrFull : public testing::TestWithParam<StderrFullCase>
{
};

TEST_P(ScanWithStderrFull, WritesTheReportAndTellsByStatus)
{
    const StderrFullCase& c = GetParam();
    ProcessOptions options;
    options.argv = {kScanner, c.module};
    // Only stderr is redirected, so the report can still be compared in full.
    options.stderr_file = "/dev/full";
    const auto result = run_process(options);
    EXPECT_EQ(result.signal, 0);
    EXPECT_EQ(result.out, c.report);
    EXPECT_EQ(result.exit_status, c.exit_status);
}

// The missing module needs a skip line, which is lost, hence 101 beside a complete "[]". The other
// two modules give the library nothing to say and end with 0. The path in each expected report is
// filled in by with_path, as it depends on where the fixtures are.
INSTANTIATE_TEST_SUITE_P(
    Streams, ScanWithStderrFull,
    testing::Values(
        StderrFullCase{"skip_line_lost", "/nonexistent/Missing.vst3", "[]\n", 101},
        StderrFullCase{"nothing_to_say", kBasic,
                       with_path(R"([{"name":"Basic Audio","vendor":"Basic Vendor","uid":"101112131415161718191A1B1C1D1E1F",)"
                                 R"("path":"@PATH@","subcategories":"Fx|Delay"}])"
                                 "\n",
                                 kBasic),
                       0},
        // The module's own failed writes to stderr are not the scanner's.
        StderrFullCase{"module_lines_lost", fixture_bundle("writes_stderr"),
                       with_path(R"([{"name":"Stderr Audio","vendor":"Stderr Vendor",)"
                                 R"("uid":"A0A1A2A3A4A5A6A7A8A9AAABACADAEAF","path":"@PATH@","subcategories":""}])"
                                 "\n",
                                 fixture_bundle("writes_stderr")),
                       0}),
    [](const testing::TestParamInfo<StderrFullCase>& info) { return std::string(info.param.name); });

// The library's line is lost to a full stderr that the module puts back
// when it is unloaded: the scanner's own line then says so, with the error.
TEST(CommandLine, LostLibraryLineIsReportedWithTheError)
{
    const auto result = scan({fixture_bundle("hides_stderr")});
    EXPECT_EQ(result.out, "[]\n");
    // The reason is the text of ENOSPC. The library keeps the error of the first line it lost and
    // stores it in errno after the module is released, so the module's own calls cannot overwrite
    // it.
    EXPECT_EQ(result.err, "plugin_scanner: failed to write to stderr: No space left on device\n");
    EXPECT_EQ(result.exit_status, 101);
}

}  // namespace
}  // namespace e2e
