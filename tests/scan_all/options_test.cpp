// SPDX-License-Identifier: GPL-3.0-or-later
#include "scan_all/options.h"
#include "tests/support/temp_dir.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string_view>

namespace {

using scan_all::parse_options;

// The options read, or the line that plugin_scan_all prints for a command
// line it cannot use.
struct Parsed
{
    // Empty if the command line was refused, and then `error` has the reason. A test has to check
    // this before it reads an option.
    std::optional<scan_all::Options> options;
    std::string error;
};

// Takes the arguments without the program's name. Only a UsageError becomes a result. Another kind
// of exception passes through and fails the test that called.
Parsed parse(std::vector<std::string> args)
{
    // The first element of argv is the name of the program. Without it, the first argument under
    // test would stand in that place.
    args.insert(args.begin(), "plugin_scan_all");
    // The pointers refer to the strings in `args`, which must not be changed from here until the
    // call is over.
    std::vector<const char*> argv;
    for (const std::string& arg : args)
        argv.push_back(arg.c_str());
    try {
        return {parse_options(static_cast<int>(argv.size()), argv.data()), {}};
    } catch (const scan_all::UsageError& error) {
        // Adds the prefix that the program prints, so the tables below can hold complete lines.
        return {std::nullopt, std::string("plugin_scan_all: ") + error.what()};
    }
}

TEST(Options, Defaults)
{
    const auto parsed = parse({});
    ASSERT_TRUE(parsed.options);
    // No number is filled in at this point. An empty value means that the command line named none.
    EXPECT_FALSE(parsed.options->jobs);
    EXPECT_EQ(parsed.options->timeout, std::chrono::seconds(30));
    EXPECT_FALSE(parsed.options->scanner);
    EXPECT_TRUE(parsed.options->paths.empty());
    EXPECT_FALSE(parsed.options->show_help);
    EXPECT_FALSE(parsed.options->show_version);
}

struct GoodCase
{
    std::vector<std::string> args;
    // Empty where the case gives no --jobs, which is different from any number.
    std::optional<int> jobs;
    // In milliseconds, although the option takes seconds: "0.25" has to give 250, and the default
    // of 30 seconds is 30000.
    long long timeout_ms;
    std::optional<std::string> scanner;
    // The arguments that are no options, in the order given, also where options stand between
    // them.
    std::vector<std::string> paths;
};

// Cases print as their input, not as raw bytes.
void PrintTo(const GoodCase& c, std::ostream* out)
{
    *out << testing::PrintToString(c.args);
}

// Has no members of its own. It gives the parameterised test a type of its own, to which the table
// below is attached.
class GoodOptions : public testing::TestWithParam<GoodCase>
{
};

TEST_P(GoodOptions, AreRead)
{
    const GoodCase& c = GetParam();
    const auto parsed = parse(c.args);
    // Stops here with the error text, as the lines below would otherwise read from an empty
    // result.
    ASSERT_TRUE(parsed.options) << parsed.error;
    EXPECT_EQ(parsed.options->jobs, c.jobs);
    EXPECT_EQ(parsed.options->timeout.count(), c.timeout_ms);
    EXPECT_EQ(parsed.options->scanner, c.scanner);
    EXPECT_EQ(parsed.options->paths, c.paths);
}

INSTANTIATE_TEST_SUITE_P(
    Table, GoodOptions,
    testing::Values(
        GoodCase{{"--jobs", "4", "a.vst3"}, 4, 30000, std::nullopt, {"a.vst3"}},
        GoodCase{{"--jobs=256"}, 256, 30000, std::nullopt, {}},
        GoodCase{{"-j", "1"}, 1, 30000, std::nullopt, {}},
        GoodCase{{"--timeout", "1"}, std::nullopt, 1000, std::nullopt, {}},
        GoodCase{{"--timeout=0.25"}, std::nullopt, 250, std::nullopt, {}},
        GoodCase{{"--timeout", "0.0001"}, std::nullopt, 1, std::nullopt, {}},
        // Exact: 2.007 in binary floating point times 1000 is above 2007.
        GoodCase{{"--timeout", "2.007"}, std::nullopt, 2007, std::nullopt, {}},
        GoodCase{{"--timeout", ".5"}, std::nullopt, 500, std::nullopt, {}},
        GoodCase{{"--timeout", "1."}, std::nullopt, 1000, std::nullopt, {}},
        GoodCase{{"--timeout", "1000000.000"}, std::nullopt, 1000000000, std::nullopt, {}},
        GoodCase{{"--scanner", "/x/scan", "a", "b"}, std::nullopt, 30000, "/x/scan", {"a", "b"}},
        GoodCase{{"a", "--jobs", "2", "b"}, 2, 30000, std::nullopt, {"a", "b"}},
        // Short options as getopt reads them: the value attached or next,
        // options without one grouped, a group ending in one with a value.
        GoodCase{{"-j4"}, 4, 30000, std::nullopt, {}},
        GoodCase{{"-qj", "7", "a"}, 7, 30000, std::nullopt, {"a"}},
        GoodCase{{"-cqj12"}, 12, 30000, std::nullopt, {}},
        GoodCase{{"--", "--jobs", "-x.vst3"}, std::nullopt, 30000, std::nullopt, {"--jobs", "-x.vst3"}},
        GoodCase{{"-", "rel/a.vst3"}, std::nullopt, 30000, std::nullopt, {"-", "rel/a.vst3"}}));

TEST(Options, HelpAndVersion)
{
    // Neither option needs a path or anything else beside it to be accepted.
    EXPECT_TRUE(parse({"--help"}).options->show_help);
    EXPECT_TRUE(parse({"-h"}).options->show_help);
    EXPECT_TRUE(parse({"--version"}).options->show_version);
}

TEST(Options, ModuleInfo)
{
    using scan_all::ModuleInfoMode;
    // Without the option the mode is off. The loop below shows that "off" is still not a word that
    // may be written.
    EXPECT_EQ(parse({}).options->moduleinfo, ModuleInfoMode::off);
    EXPECT_EQ(parse({"--moduleinfo", "check"}).options->moduleinfo, ModuleInfoMode::check);
    EXPECT_EQ(parse({"--moduleinfo=prefer", "a.vst3"}).options->moduleinfo, ModuleInfoMode::prefer);
    // An empty value, a word with a capital letter and the name of the default are refused alike,
    // each quoted in the message as it was given.
    for (const char* value : {"", "Check", "off"})
        EXPECT_EQ(parse({"--moduleinfo", value}).error,
                  std::string("plugin_scan_all: --moduleinfo wants check or prefer, not '") + value + "' (see --help)");
    EXPECT_EQ(parse({"--moduleinfo"}).error, "plugin_scan_all: option '--moduleinfo' needs a value (see --help)");
}

struct BadCase
{
    std::vector<std::string> args;
    // The complete line with the program's name and the hint at the end. It is compared as a
    // whole, so a change of wording in the program has to be made here too.
    std::string error;
};

// Cases print as their input, not as raw bytes.
void PrintTo(const BadCase& c, std::ostream* out)
{
    *out << testing::PrintToString(c.args);
}

class BadOptions : public testing::TestWithParam<BadCase>
{
};

// A refused command line gives no options at all, not even those that were read before the fault.
TEST_P(BadOptions, AreRejectedWithOneLine)
{
    const auto parsed = parse(GetParam().args);
    EXPECT_FALSE(parsed.options);
    EXPECT_EQ(parsed.error, GetParam().error);
}

// These beginnings end with an opening quote. A case adds the refused value, the closing quote and
// the hint, so "257" gives "not '257' (see --help)".
constexpr const char* kJobs = "plugin_scan_all: --jobs wants a whole number from 1 to 256, not '";
constexpr const char* kProgressFd =
    "plugin_scan_all: --progress-fd wants an open descriptor other than 0 and 1 (stdout has the results), not '";
constexpr const char* kTimeout = "plugin_scan_all: --timeout wants a number of seconds above 0, not '";

// Each case fixes the whole message, including which of several complaints is made. An unknown
// long option is quoted with its value, while in a group only the letter is: "-qx" complains about
// '-x'. In "-j=4" the equals sign belongs to the value, so '=4' is refused. For --timeout,
// 1000000.0001 is just above the largest value, which the table of good cases accepts as
// 1000000.000, so digits beyond the milliseconds still count.
INSTANTIATE_TEST_SUITE_P(
    Table, BadOptions,
    testing::Values(
        BadCase{{"--bogus"}, "plugin_scan_all: unknown option '--bogus' (see --help)"},
        BadCase{{"-x"}, "plugin_scan_all: unknown option '-x' (see --help)"},
        BadCase{{"--bogus=1"}, "plugin_scan_all: unknown option '--bogus=1' (see --help)"},
        BadCase{{"--jobs"}, "plugin_scan_all: option '--jobs' needs a value (see --help)"},
        BadCase{{"a", "--timeout"}, "plugin_scan_all: option '--timeout' needs a value (see --help)"},
        BadCase{{"--scanner"}, "plugin_scan_all: option '--scanner' needs a value (see --help)"},
        BadCase{{"--scanner="}, "plugin_scan_all: --scanner wants a path, not an empty argument (see --help)"},
        BadCase{{"--help=yes"}, "plugin_scan_all: option '--help' takes no value (see --help)"},
        BadCase{{"--jobs", "0"}, std::string(kJobs) + "0' (see --help)"},
        BadCase{{"--jobs", "257"}, std::string(kJobs) + "257' (see --help)"},
        BadCase{{"--jobs", "-1"}, std::string(kJobs) + "-1' (see --help)"},
        BadCase{{"--jobs", "2x"}, std::string(kJobs) + "2x' (see --help)"},
        BadCase{{"--jobs", ""}, std::string(kJobs) + "' (see --help)"},
        BadCase{{"--jobs", "99999999999"}, std::string(kJobs) + "99999999999' (see --help)"},
        BadCase{{"--timeout", "0"}, std::string(kTimeout) + "0' (see --help)"},
        BadCase{{"--timeout", "-1"}, std::string(kTimeout) + "-1' (see --help)"},
        BadCase{{"--timeout", "inf"}, std::string(kTimeout) + "inf' (see --help)"},
        BadCase{{"--timeout", "nan"}, std::string(kTimeout) + "nan' (see --help)"},
        BadCase{{"--timeout", "1s"}, std::string(kTimeout) + "1s' (see --help)"},
        BadCase{{"--timeout", "1e3"}, std::string(kTimeout) + "1e3' (see --help)"},
        BadCase{{"--timeout", "2000000"}, std::string(kTimeout) + "2000000' (see --help)"},
        BadCase{{"--timeout", "1000000.0001"}, std::string(kTimeout) + "1000000.0001' (see --help)"},
        BadCase{{"--timeout", "0.000"}, std::string(kTimeout) + "0.000' (see --help)"},
        BadCase{{"--timeout", "."}, std::string(kTimeout) + ".' (see --help)"},
        BadCase{{"--timeout", "1.5.0"}, std::string(kTimeout) + "1.5.0' (see --help)"},
        BadCase{{"--timeout", "+1"}, std::string(kTimeout) + "+1' (see --help)"},
        BadCase{{"--timeout", ""}, std::string(kTimeout) + "' (see --help)"},
        BadCase{{"--cache"}, "plugin_scan_all: option '--cache' needs a value (see --help)"},
        BadCase{{"--cache="}, "plugin_scan_all: --cache wants a path, not an empty argument (see --help)"},
        BadCase{{"--rescan"}, "plugin_scan_all: --rescan needs --cache DIR or -c (see --help)"},
        BadCase{{"--rescan-failed", "a"}, "plugin_scan_all: --rescan-failed needs --cache DIR or -c (see --help)"},
        BadCase{{"-j"}, "plugin_scan_all: option '-j' needs a value (see --help)"},
        BadCase{{"-qj"}, "plugin_scan_all: option '-j' needs a value (see --help)"},
        BadCase{{"-j=4"}, std::string(kJobs) + "=4' (see --help)"},
        BadCase{{"-qx"}, "plugin_scan_all: unknown option '-x' (see --help)"},
        BadCase{{"--quiet=1"}, "plugin_scan_all: option '--quiet' takes no value (see --help)"},
        // An option that takes a value, given twice: both are named, as
        // written, whatever the values.
        BadCase{{"--jobs", "2", "a", "-j2"}, "plugin_scan_all: '--jobs 2' and '-j2': give --jobs once (see --help)"},
        BadCase{{"--cache", "a", "--cache=b"}, "plugin_scan_all: '--cache a' and '--cache=b': give --cache once (see --help)"},
        BadCase{{"--format", "table", "--format", "jsonl"},
                "plugin_scan_all: '--format table' and '--format jsonl': give --format once (see --help)"},
        BadCase{{"--moduleinfo", "check", "--moduleinfo", "prefer"},
                "plugin_scan_all: '--moduleinfo check' and '--moduleinfo prefer': give --moduleinfo once (see --help)"},
        BadCase{{"--timeout=1", "--timeout", "1"},
                "plugin_scan_all: '--timeout=1' and '--timeout 1': give --timeout once (see --help)"},
        BadCase{{"--scanner", "s", "--scanner", "t"},
                "plugin_scan_all: '--scanner s' and '--scanner t': give --scanner once (see --help)"},
        // Two ways to name the cache.
        BadCase{{"-c", "--cache", "d"}, "plugin_scan_all: '-c' and '--cache d' exclude each other (see --help)"},
        BadCase{{"--cache=d", "-qc"}, "plugin_scan_all: '--cache=d' and '-c' exclude each other (see --help)"},
        BadCase{{"--list-cached"}, "plugin_scan_all: --list-cached needs --cache DIR or -c (see --help)"},
        BadCase{{"-c", "--forget"}, "plugin_scan_all: --forget needs the paths of the modules to forget (see --help)"},
        BadCase{{"-c", "--gone", "--list-cached"}, "plugin_scan_all: '--gone' and '--list-cached' exclude each other (see --help)"},
        BadCase{{"-c", "--forget", "--stream", "a"}, "plugin_scan_all: '--forget' and '--stream' exclude each other (see --help)"},
        BadCase{{"-c", "--gone", "--rescan"},
                "plugin_scan_all: --gone asks the cache and scans nothing: no --rescan (see --help)"},
        BadCase{{"-c", "--list-cached", "--format", "table"},
                "plugin_scan_all: --list-cached asks the cache and scans nothing: no --format table (see --help)"},
        BadCase{{"--format=table", "--stream"},
                "plugin_scan_all: '--stream' and '--format=table' exclude each other (see --help)"},
        BadCase{{"--progress-fd", "1"}, std::string(kProgressFd) + "1' (see --help)"},
        BadCase{{"--progress-fd=0"}, std::string(kProgressFd) + "0' (see --help)"},
        BadCase{{"--progress-fd", "x3"}, std::string(kProgressFd) + "x3' (see --help)"},
        BadCase{{"--progress-fd", "3", "--progress-fd", "4"},
                "plugin_scan_all: '--progress-fd 3' and '--progress-fd 4': give --progress-fd once (see --help)"},
        BadCase{{"--rescan=1", "--cache", "c"}, "plugin_scan_all: option '--rescan' takes no value (see --help)"},
        BadCase{{"--format", "json"}, "plugin_scan_all: --format wants jsonl or table, not 'json' (see --help)"},
        BadCase{{"--describe", "--probe", "p", "--probe=q"},
                "plugin_scan_all: '--probe p' and '--probe=q': give --probe once (see --help)"},
        BadCase{{"--describe", "--probe="}, "plugin_scan_all: --probe wants a path, not an empty argument (see --help)"},
        BadCase{{"--probe", "p", "a"}, "plugin_scan_all: --probe needs --describe (see --help)"},
        BadCase{{"--parameters", "a"}, "plugin_scan_all: --parameters needs --describe (see --help)"},
        BadCase{{"--moduleinfo=prefer", "--describe"},
                "plugin_scan_all: '--describe' and '--moduleinfo=prefer' exclude each other (see --help)"},
        BadCase{{"--describe=1"}, "plugin_scan_all: option '--describe' takes no value (see --help)"},
        // A path for the sandbox to grant: one that is there, not all of them.
        BadCase{{"--sandbox-read"}, "plugin_scan_all: option '--sandbox-read' needs a value (see --help)"},
        BadCase{{"--sandbox-read="},
                "plugin_scan_all: --sandbox-read wants a path, not an empty argument (see --help)"},
        BadCase{{"--sandbox-read", "/nonexistent/presets", "a"},
                "plugin_scan_all: --sandbox-read wants a path that exists, not '/nonexistent/presets' (No such file "
                "or directory) (see --help)"},
        BadCase{{"--sandbox-read", "/etc/passwd/x"},
                "plugin_scan_all: --sandbox-read wants a path that exists, not '/etc/passwd/x' (Not a directory) (see "
                "--help)"},
        BadCase{{"--sandbox-read", "/"},
                "plugin_scan_all: --sandbox-read '/' names /, which would grant the whole file system (see --help)"},
        BadCase{{"--sandbox-read=/usr", "--sandbox-read", "/usr/.."},
                "plugin_scan_all: --sandbox-read '/usr/..' names /, which would grant the whole file system (see "
                "--help)"},
        BadCase{{"--sandbox-read", "//"},
                "plugin_scan_all: --sandbox-read '//' names /, which would grant the whole file system (see --help)"},
        // Without the sandbox there is nothing to grant.
        BadCase{{"--no-sandbox", "--sandbox-read", "/usr"},
                "plugin_scan_all: '--no-sandbox' and '--sandbox-read /usr' exclude each other (see --help)"},
        BadCase{{"--sandbox-read=/usr", "a", "--no-sandbox"},
                "plugin_scan_all: '--sandbox-read=/usr' and '--no-sandbox' exclude each other (see --help)"}));

// Each path is resolved as the sandbox binds it (links followed, made
// absolute), and kept once, sorted: the order given does not matter.
TEST(Options, SandboxReadsAreResolvedSortedAndOnce)
{
    // Without the option nothing extra is granted.
    EXPECT_TRUE(parse({}).options->sandbox_reads.empty());
    const test_support::TempDir dir("plugin_scan_all_options.");
    // The temporary directory may itself be reached through a link. The results are canonical
    // paths, so the expected ones have to start from one too.
    const std::filesystem::path real = std::filesystem::canonical(dir.path());
    std::filesystem::create_directories(real / "presets" / "b");
    // Makes link/b and presets/b two names of one folder, which the result must hold once.
    std::filesystem::create_symlink(real / "presets", real / "link");
    std::ofstream(real / "presets" / "a.txt") << "a\n";
    // The current folder belongs to the whole process, so it is saved here and put back after the
    // call.
    const std::string previous = std::filesystem::current_path();
    std::filesystem::current_path(real);
    // Four paths that come to three: link/b and the absolute path with doubled and trailing
    // slashes are both presets/b, then presets/a.txt, and /usr/share/../lib. The first two options
    // use paths relative to the current folder, which is why the test moved there.
    const auto parsed = parse({"--sandbox-read", "link/b", "--require-sandbox", "--sandbox-read=presets/a.txt", "x.vst3",
                               "--sandbox-read", real.string() + "/presets//b/", "--sandbox-read", "/usr/share/../lib"});
    // Put back before the first assertion. A failed one leaves the function at once, and the later
    // tests would then run in a folder that has been removed.
    std::filesystem::current_path(previous);
    ASSERT_TRUE(parsed.options) << parsed.error;
    std::vector<std::string> expected = {(real / "presets" / "a.txt").string(), (real / "presets" / "b").string(),
                                         std::filesystem::canonical("/usr/lib").string()};
    // Whether the temporary directory sorts before /usr/lib depends on where it lies, so the
    // expected order is computed and not written down.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(parsed.options->sandbox_reads, expected);
    EXPECT_EQ(parsed.options->sandbox, scan_all::SandboxMode::required);
    EXPECT_EQ(parsed.options->paths, std::vector<std::string>{"x.vst3"});
}

TEST(Options, DescribeRunsTheProbeNamed)
{
    const auto plain = parse({"a"});
    EXPECT_FALSE(plain.options->describe);
    // --moduleinfo check goes together with --describe. The table above has the other half of the
    // rule: prefer is refused with it.
    const auto described = parse({"--describe", "--moduleinfo", "check", "--probe=/p", "a"});
    ASSERT_TRUE(described.options) << described.error;
    EXPECT_TRUE(described.options->describe);
    EXPECT_EQ(described.options->probe, "/p");
    EXPECT_EQ(described.options->moduleinfo, scan_all::ModuleInfoMode::check);
    // The probe stays empty if none is named, and no default path is filled in by the reader.
    EXPECT_FALSE(parse({"--describe", "a"}).options->probe);
}

// The checker's runs have a longer limit of their own, unless --timeout
// names one.
TEST(Options, CheckRunsTheCheckerNamed)
{
    EXPECT_FALSE(parse({"a"}).options->check);
    // --check and --moduleinfo check are separate options that may be given together, and each
    // sets its own field.
    const auto checked = parse({"--check", "--checker=/k", "--moduleinfo", "check", "a"});
    ASSERT_TRUE(checked.options) << checked.error;
    EXPECT_TRUE(checked.options->check);
    EXPECT_EQ(checked.options->checker, "/k");
    // The longer limit is only for the checker. The scans keep their usual 30 seconds even when
    // --check is given.
    EXPECT_EQ(checked.options->timeout, std::chrono::seconds(30));
    EXPECT_EQ(checked.options->check_timeout, std::chrono::seconds(120));
    // One --timeout sets both limits, so the 120 seconds for the checker are only a default. It
    // works although --timeout stands before --check.
    const auto limited = parse({"--timeout", "7", "--check", "a"});
    ASSERT_TRUE(limited.options) << limited.error;
    EXPECT_EQ(limited.options->timeout, std::chrono::seconds(7));
    EXPECT_EQ(limited.options->check_timeout, std::chrono::seconds(7));
    // Naming a checker without asking for a check is refused and not ignored, in the same way as
    // --probe without --describe.
    EXPECT_EQ(parse({"--checker", "/k", "a"}).error, "plugin_scan_all: --checker needs --check (see --help)");
    EXPECT_EQ(parse({"--check", "-c", "a"}).error, "plugin_scan_all: '--check' and '-c' exclude each other (see --help)");
}

struct CacheCase
{
    std::vector<std::string> args;
    // The folder as it was written: "c" stays "c" and is not made absolute, unlike the paths of
    // --sandbox-read.
    std::optional<std::string> cache_dir;
    scan_all::RescanMode rescan;
    // json_lines is what a command line without --format gives, and also what the word jsonl
    // stands for.
    scan_all::OutputFormat format;
};

void PrintTo(const CacheCase& c, std::ostream* out)
{
    *out << testing::PrintToString(c.args);
}

class CacheOptions : public testing::TestWithParam<CacheCase>
{
};

// The three fields are checked in every case, so a case about the cache also shows that the output
// format was left alone.
TEST_P(CacheOptions, AreRead)
{
    const CacheCase& c = GetParam();
    const auto parsed = parse(c.args);
    ASSERT_TRUE(parsed.options) << parsed.error;
    EXPECT_EQ(parsed.options->cache_dir, c.cache_dir);
    EXPECT_EQ(parsed.options->rescan, c.rescan);
    EXPECT_EQ(parsed.options->format, c.format);
}

using scan_all::OutputFormat;
using scan_all::RescanMode;

// In two of the cases a rescan option stands before --cache. They are accepted, so whether the
// cache is missing can only be decided once the whole command line has been read.
INSTANTIATE_TEST_SUITE_P(
    Table, CacheOptions,
    testing::Values(CacheCase{{}, std::nullopt, RescanMode::none, OutputFormat::json_lines},
                    CacheCase{{"--cache", "/c", "a"}, "/c", RescanMode::none, OutputFormat::json_lines},
                    CacheCase{{"--rescan-failed", "--cache=/c"}, "/c", RescanMode::failed, OutputFormat::json_lines},
                    // The wider of the two wins, in either order.
                    CacheCase{{"--cache", "c", "--rescan", "--rescan-failed"}, "c", RescanMode::all,
                              OutputFormat::json_lines},
                    CacheCase{{"--rescan-failed", "--rescan", "--cache", "c"}, "c", RescanMode::all,
                              OutputFormat::json_lines},
                    CacheCase{{"--format", "table"}, std::nullopt, RescanMode::none, OutputFormat::table},
                    CacheCase{{"--format=jsonl"}, std::nullopt, RescanMode::none, OutputFormat::json_lines}));

TEST(Options, StreamAndProgress)
{
    // --stream is accepted together with --format jsonl, while the table of bad cases refuses it
    // with the table format. Descriptor 2 is allowed for progress; only 0 and 1 are ruled out by
    // number.
    const auto parsed = parse({"--stream", "--format", "jsonl", "--progress-fd=2"});
    ASSERT_TRUE(parsed.options) << parsed.error;
    EXPECT_TRUE(parsed.options->stream);
    EXPECT_EQ(parsed.options->progress_fd, 2);
    EXPECT_FALSE(parse({}).options->stream);
    EXPECT_FALSE(parse({}).options->progress_fd);
}

// -c names no folder (the program finds it), and flags may be repeated.
TEST(Options, DefaultCacheAndQuiet)
{
    // Gives the quiet flag and the cache flag under both of their names. Repeating a flag is no
    // error, unlike repeating an option with a value.
    const auto parsed = parse({"-c", "--rescan", "-q", "--quiet", "--default-cache"});
    ASSERT_TRUE(parsed.options) << parsed.error;
    EXPECT_TRUE(parsed.options->default_cache);
    // The two ways to name a cache fill different fields, so code that needs the folder has to
    // look at both.
    EXPECT_FALSE(parsed.options->cache_dir);
    EXPECT_TRUE(parsed.options->quiet);
    EXPECT_EQ(parsed.options->rescan, RescanMode::all);
    EXPECT_FALSE(parse({}).options->quiet);
    EXPECT_FALSE(parse({}).options->default_cache);
}

// Each option with a value: one that it takes, and whether it may be given
// more than once. The cases below run over every option of the table.
struct ValueCase
{
    std::string_view name;
    // A value that the option accepts, so that the one error to be expected in the test below
    // comes from giving it twice.
    std::string value;
    // Where this is set, the test below really accepts the value, so it has to be usable on the
    // machine: /usr is there for --sandbox-read.
    bool repeatable;
};

// Must have one entry for each option with a value in the program's own table.
// EveryOptionWithAValueHasACase fails until a new option has been added here.
const ValueCase kValueCases[] = {
    {"--jobs", "2", false},         {"--timeout", "1", false},       {"--scanner", "/s", false},
    {"--probe", "/p", false},       {"--moduleinfo", "check", false}, {"--cache", "/c", false},
    {"--format", "jsonl", false},   {"--progress-fd", "3", false},   {"--sandbox-read", "/usr", true},
    {"--checker", "/k", false},
};

// Finds the case of an option by its long name, or gives nullptr if there is none. The pointer
// leads into the constant table and stays valid.
const ValueCase* value_case(std::string_view name)
{
    for (const ValueCase& c : kValueCases) {
        if (c.name == name)
            return &c;
    }
    return nullptr;
}

// The names that an option goes by: "--jobs", and "-j" where it has one.
std::vector<std::string> names_of(const command_line::Option& form)
{
    std::vector<std::string> names = {std::string(form.long_name)};
    // Zero marks an option without a short name. Adding it anyway would make a name out of a dash
    // and a null character.
    if (form.short_name != 0)
        names.push_back(std::string{'-', form.short_name});
    return names;
}

TEST(OptionTable, EveryOptionWithAValueHasACase)
{
    std::size_t with_value = 0;
    for (const command_line::Option& form : scan_all::option_forms()) {
        if (!form.takes_value())
            continue;
        ++with_value;
        // Names the option that lacks a case, which the count at the end cannot do.
        EXPECT_NE(value_case(form.long_name), nullptr) << form.long_name << " has no case in kValueCases";
    }
    // Catches the opposite mistake: an entry in kValueCases that is listed twice, or whose option
    // no longer exists or takes no value any more.
    EXPECT_EQ(with_value, std::size(kValueCases));
}

// However it is named, and wherever it stands, an option that takes a value
// and is given none is refused with the usage line that names it.
TEST(OptionTable, AMissingValueIsAskedFor)
{
    for (const command_line::Option& form : scan_all::option_forms()) {
        if (!form.takes_value())
            continue;
        // The message has to use the name that was typed, so "-j" is asked about as '-j' and not
        // as '--jobs'.
        for (const std::string& name : names_of(form)) {
            const std::string error = "plugin_scan_all: option '" + name + "' needs a value (see --help)";
            EXPECT_EQ(parse({name}).error, error);
            // The option is last in both command lines. If another argument followed, it would be
            // taken as the value.
            EXPECT_EQ(parse({"a.vst3", name}).error, error);
        }
    }
}

TEST(OptionTable, AFlagTakesNoValue)
{
    for (const command_line::Option& form : scan_all::option_forms()) {
        // The form that ends the options is passed over, since it is not a flag that could be
        // tested with "=1".
        if (form.takes_value() || form.ends_options())
            continue;
        const std::string name(form.long_name);
        EXPECT_EQ(parse({name + "=1"}).error, "plugin_scan_all: option '" + name + "' takes no value (see --help)");
    }
}

TEST(OptionTable, AValueIsGivenOnceUnlessTheOptionIsRepeatable)
{
    for (const ValueCase& c : kValueCases) {
        const std::string name(c.name);
        // Gives the same value once as a separate argument and once attached, so the message must
        // keep the two spellings apart: '--jobs 2' and '--jobs=2'. The path between them shows
        // that the two need not be neighbours.
        const auto parsed = parse({name, c.value, "a.vst3", name + "=" + c.value});
        // A repeatable option must be accepted with the same value twice. For the others even an
        // equal value is refused.
        if (c.repeatable)
            EXPECT_TRUE(parsed.options) << parsed.error;
        else
            EXPECT_EQ(parsed.error, "plugin_scan_all: '" + name + " " + c.value + "' and '" + name + "=" + c.value
                                        + "': give " + name + " once (see --help)");
    }
}

// A word option takes only its words; a file or folder not the empty path.
TEST(OptionTable, WordsAndPathsAreChecked)
{
    for (const command_line::Option& form : scan_all::option_forms()) {
        const std::string name(form.long_name);
        // Which check applies depends on the kind of value in the program's table, so an option
        // added there is tested here without a change. Numbers and other kinds are left to the
        // tables above.
        if (form.value == command_line::Value::word) {
            std::string words;
            for (const command_line::Word& word : form.words) {
                // Joins the words in the order of the table as the message does, so check and
                // prefer become "check or prefer".
                words += words.empty() ? "" : " or ";
                words += word.word;
                // An empty error means that the word was accepted with no other option beside it.
                // An option with words that needed a second option would fail here.
                EXPECT_EQ(parse({name, std::string(word.word)}).error, "") << name << " " << word.word;
            }
            // "none" stands for any wrong word, so no option may have it among its own words.
            EXPECT_EQ(parse({name, "none"}).error,
                      "plugin_scan_all: " + name + " wants " + words + ", not 'none' (see --help)");
        } else if (form.value == command_line::Value::file || form.value == command_line::Value::folder) {
            // The equals sign with nothing after it gives a value that is empty, which is not the
            // same as a missing one and has a message of its own.
            EXPECT_EQ(parse({name + "="}).error,
                      "plugin_scan_all: " + name + " wants a path, not an empty argument (see --help)");
        }
    }
}

}  // namespace
