// SPDX-License-Identifier: GPL-3.0-or-later
// --describe: each module's line as a plain run gives it, with the probe's
// description; a plain scan where the probe does not finish, and none where
// it could not load the module; descriptions kept under keys of their own.
#include "tests/scan_all/scan_all_run.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>

namespace scan_all_test {
namespace {

namespace fs = std::filesystem;
// Members in the order printed.
using json = nlohmann::ordered_json;

// The members that a described line shares with the plain line of the
// same module.
constexpr const char* kPlainMembers[] = {"path", "status", "plugins", "exit", "signal", "reason"};

std::map<std::string, json> lines_by_path(const test_support::ProcessResult& run)
{
    std::map<std::string, json> lines;
    for (const std::string& line : lines_of(run.out)) {
        const json parsed = json::parse(line);
        lines.emplace(parsed.at("path").get<std::string>(), parsed);
    }
    return lines;
}

std::string probe_line(const std::string& module, const std::vector<std::string>& options_first = {})
{
    test_support::ProcessOptions options;
    options.argv = {PLUGIN_PROBE_PATH};
    options.argv.insert(options.argv.end(), options_first.begin(), options_first.end());
    options.argv.push_back(module);
    options.own_process_group = true;
    std::string out = test_support::run_process(options).out;
    if (!out.empty() && out.back() == '\n')
        out.pop_back();
    return out;
}

// Checks that each described line of `modules` is the plain one plus the
// description members.
void expect_plain_members(const std::vector<std::string>& modules, const std::vector<std::string>& options)
{
    std::vector<std::string> plain_args = options, described_args = options;
    plain_args.insert(plain_args.end(), modules.begin(), modules.end());
    described_args.push_back("--describe");
    described_args.insert(described_args.end(), modules.begin(), modules.end());
    const auto plain_run = run_scan_all(plain_args), described_run = run_scan_all(described_args);
    ASSERT_EQ(described_run.exit_status, 0) << described_run.err;
    const auto plain = lines_by_path(plain_run), described = lines_by_path(described_run);
    ASSERT_EQ(described.size(), modules.size());
    for (const auto& [path, line] : described) {
        SCOPED_TRACE(path);
        for (const char* member : kPlainMembers)
            EXPECT_EQ(line.value(member, json()), plain.at(path).value(member, json())) << member;
        EXPECT_TRUE(line.contains("description"));
        EXPECT_TRUE(line.contains("description_end"));
    }
}

struct DescribeCase
{
    std::string fixture;
    std::string end;          // description_end
    bool described_object;    // the description is the probe's object (else null)
    bool scanned_again;       // the scanner ran for it after the probe
    // The classes that ended a probe, each with the audio_error that the
    // probe run again without them has in their place.
    std::map<std::string, std::string> culprits = {};
};

const std::vector<DescribeCase> kCases = {
    {"instance_full", "described", true, false},
    {"instance_single_component", "described", true, false},
    {"empty_factory", "described", true, false},
    {"instance_absurd_counts", "described", true, false},
    // The probe loads as the scanner does: no second try.
    {"entry_false", "not-loaded", true, false},
    {"factory_throws_std", "not-loaded", true, false},
    {"missing_get_plugin_factory", "not-loaded", true, false},
    // An audio class that cannot be instantiated: the plain scan's line.
    {"instance_no_controller", "failed", true, true},
    {"two_audio", "failed", true, true},
    {"instance_create_null", "failed", true, true},
    {"instance_initialize_throws", "failed", true, true},
    // A class that ends the probe: the probe runs again without it, and
    // its line is the module's.
    {"instance_exit_in_constructor", "described", true, false,
     {{"A0A1A2A3A4A5A6A7A8A9AAABACADAEAF", "createInstance: ended with exit status 4"}}},
    {"instance_initialize_crashes", "described", true, false,
     {{"A0A1A2A3A4A5A6A7A8A9AAABACADAEAF", "initialize: ended by signal SIGSEGV"}}},
    {"instance_initialize_hangs", "described", true, false,
     {{"A0A1A2A3A4A5A6A7A8A9AAABACADAEAF", "initialize: ran past the time limit"}}},
    {"instance_initialize_thread_exits", "described", true, false,
     {{"A0A1A2A3A4A5A6A7A8A9AAABACADAEAF", "initialize: ended with exit status 4"}}},
    {"instance_exit_in_destructor", "described", true, false,
     {{"A0A1A2A3A4A5A6A7A8A9AAABACADAEAF", "terminate: ended with exit status 4"}}},
    {"instance_several", "described", true, false,
     {{"101112131415161718191A1B1C1D1E1F", "initialize: ended by signal SIGSEGV"},
      {"202122232425262728292A2B2C2D2E2F", "setActive: ran past the time limit"},
      {"303132333435363738393A3B3C3D3E3F", "createView: ended with exit status 4"}}},
    // The module's exit function crashes once the probe's line is out: the
    // line keeps it, with the status of the crash.
    {"instance_exit_segfault", "crashed-at-unload", true, false},
    // Whether the probe's crash came before or after the module loaded is
    // not known: the scanner tries, and crashes too.
    {"entry_segfault", "crashed", false, true},
    // A hang in loading: the probe's line is the module's, in one time limit.
    {"entry_hangs", "timeout", false, false},
    // The probe's verdict, not its stderr, which the module filled.
    {"partial_no_factory", "not-loaded", true, false},
};

std::vector<std::string> case_modules()
{
    std::vector<std::string> modules;
    for (const DescribeCase& c : kCases)
        modules.push_back(fixture(c.fixture));
    return modules;
}

const std::vector<std::string> kTimeout = {"--timeout", "3", "-j8"};

TEST(Describe, EachLineIsThePlainOneWithTheDescription)
{
    expect_plain_members(case_modules(), kTimeout);
}

TEST(Describe, SaysHowTheProbeEndedAndScansAgainOnlyWhereItDidNotFinish)
{
    test_support::TempDir dir("plugin_scan_all_describe.");
    const std::string log = (dir.path() / "scans").string();
    ::setenv("SCAN_LOG", log.c_str(), 1);
    ::setenv("REAL_SCANNER", PLUGIN_SCAN_MODULE_PATH, 1);
    ::unsetenv("SCAN_DELAY");
    std::vector<std::string> args = kTimeout;
    // The recording scanner writes its log where a sandboxed scan may not.
    args.insert(args.end(), {"--no-sandbox", "--describe", "--scanner", RECORDING_SCANNER_PATH});
    const std::vector<std::string> modules = case_modules();
    args.insert(args.end(), modules.begin(), modules.end());
    const auto run = run_scan_all(args);
    ASSERT_EQ(run.exit_status, 0) << run.err;
    const auto lines = lines_by_path(run);
    std::vector<std::string> scanned = lines_of(read_file(log));
    for (const DescribeCase& c : kCases) {
        SCOPED_TRACE(c.fixture);
        const json& line = lines.at(fixture(c.fixture));
        EXPECT_EQ(line.at("description_end"), c.end);
        EXPECT_EQ(std::count(scanned.begin(), scanned.end(), fixture(c.fixture)), c.scanned_again ? 1 : 0);
        // The probe's stderr is kept where the line is the scanner's.
        EXPECT_EQ(line.contains("description_diagnostics"), c.scanned_again);
        EXPECT_EQ(line.value("description_culprits", 0u), c.culprits.size());
        if (!c.described_object) {
            EXPECT_TRUE(line.at("description").is_null());
        } else if (!c.culprits.empty()) {
            // The last probe's line, but for the culprits' audio_error.
            std::vector<std::string> skips;
            for (const auto& [uid, error] : c.culprits)
                skips.insert(skips.end(), {"--skip", uid});
            json expected = json::parse(probe_line(fixture(c.fixture), skips));
            for (json& described : expected.at("classes")) {
                if (const auto culprit = c.culprits.find(described.at("uid")); culprit != c.culprits.end()) {
                    EXPECT_EQ(described.at("audio_error"), "skipped");
                    described["audio_error"] = culprit->second;
                }
            }
            EXPECT_EQ(line.at("description"), expected);
        } else if (!c.scanned_again) {
            EXPECT_EQ(line.at("description").dump(), probe_line(fixture(c.fixture)));
        } else {
            const json& classes = line.at("description").at("classes");
            EXPECT_TRUE(std::any_of(classes.begin(), classes.end(),
                                    [](const json& described) { return described.contains("audio_error"); }));
        }
        // New members before "cached", which stays last.
        EXPECT_EQ(line.items().begin().key(), "path");
        std::string last;
        for (const auto& item : line.items())
            last = item.key();
        EXPECT_EQ(last, "cached");
    }
}

// A module's probe runs once, and once more for each class that ended a
// run of it: the crash, the hang and the exit of instance_several.
TEST(Describe, EachClassThatEndsTheProbeCostsOneProbeMore)
{
    test_support::TempDir dir("plugin_scan_all_describe_runs.");
    const std::string log = (dir.path() / "probes").string();
    ::setenv("SCAN_LOG", log.c_str(), 1);
    ::setenv("REAL_SCANNER", PLUGIN_PROBE_PATH, 1);
    ::unsetenv("SCAN_DELAY");
    // The recording probe writes its log where a sandboxed scan may not.
    const auto run = run_scan_all({"--timeout", "2", "--no-sandbox", "--describe", "--probe", RECORDING_SCANNER_PATH,
                                   fixture("instance_several"), fixture("instance_full")});
    ASSERT_EQ(run.exit_status, 0) << run.err;
    const std::vector<std::string> probed = lines_of(read_file(log));
    EXPECT_EQ(std::count(probed.begin(), probed.end(), fixture("instance_several")), 4);
    EXPECT_EQ(std::count(probed.begin(), probed.end(), fixture("instance_full")), 1);
    const auto lines = lines_by_path(run);
    EXPECT_EQ(lines.at(fixture("instance_several")).at("description_culprits"), 3);
    EXPECT_FALSE(lines.at(fixture("instance_full")).contains("description_culprits"));
}

TEST(Describe, RealModulesAreDescribedWithTheirPlainPlugins)
{
    std::vector<std::string> modules = real_modules();
    if (SDK_SAMPLES_DIR[0] != '\0')
        for (const auto& entry : fs::directory_iterator(fs::path(SDK_SAMPLES_DIR) / "modules"))
            modules.push_back(entry.path().string());
    if (modules.empty())
        GTEST_SKIP() << "neither zam-plugins nor the SDK samples are installed";
    expect_plain_members(modules, {});
    std::vector<std::string> args = {"--describe"};
    args.insert(args.end(), modules.begin(), modules.end());
    const auto lines = lines_by_path(run_scan_all(args));
    for (const std::string& module : modules) {
        SCOPED_TRACE(module);
        EXPECT_EQ(lines.at(module).at("description_end"), "described");
        EXPECT_EQ(lines.at(module).at("description").dump(), probe_line(module));
    }
}

// The table's columns of --describe, from a fresh line and from a cached one
// alike, as the probe describes the fixture (two audio inputs of 2 and 1
// channels, one output of 2, one event input of 16, 3 parameters, an editor).
TEST(Describe, TableShowsBusesParametersAndEditor)
{
    test_support::TempDir dir("plugin_scan_all_describe_table.");
    const std::string cache = (dir.path() / "cache").string();
    const std::string header = "MODULE  STATUS  CLASSES  SECONDS  CACHED  AUDIO IN  AUDIO OUT  MIDI IN  MIDI OUT  "
                               "PARAMETERS  EDITOR  PLUG-INS OR REASON";
    const auto squeezed = [](std::string text) {
        std::string out;
        for (char c : text)
            if (c != ' ' || out.empty() || out.back() != ' ')
                out += c;
        return out;
    };
    for (const char* cached : {"no", "yes"}) {
        const auto run = run_scan_all({"--describe", "--format", "table", "--cache", cache, fixture("instance_full"),
                                       fixture("instance_initialize_crashes")});
        ASSERT_EQ(run.exit_status, 0) << run.err;
        const std::vector<std::string> lines = lines_of(run.out);
        // The two fixtures share their class's uid: the table ends with the line about their mark.
        ASSERT_EQ(lines.size(), 5u) << run.out;
        EXPECT_EQ(squeezed(lines[0]), squeezed(header));
        const std::string full = squeezed(lines[1]);
        EXPECT_NE(full.find(std::string(" ") + cached + " 2+1 2 16 - 4 yes Instance Audio"), std::string::npos) << full;
        // A class that ended the probe has no audio: its cells are empty.
        EXPECT_NE(squeezed(lines[2]).find(std::string(" ") + cached + " Instance Audio"), std::string::npos)
            << lines[2];
    }
    const auto plain = run_scan_all({"--format", "table", fixture("instance_full")});
    EXPECT_EQ(lines_of(plain.out).at(0).find("AUDIO IN"), std::string::npos);
}

// --moduleinfo check with --describe: copies of an SDK sample, each with a
// field of its moduleinfo.json changed that the scan does not report; a
// plain check finds every copy matching.
struct FileChange
{
    std::string from, to;  // the first `from` of the file becomes `to`
    std::string difference;  // in moduleinfo_diagnostics; empty: matches
};

const std::vector<FileChange> kFileChanges = {
    {"", "", ""},
    {R"("URL": "http://www.steinberg.net")", R"("URL": "http://example.invalid")",
     R"(factory url: file "http://example.invalid", module "http://www.steinberg.net")"},
    {R"("Unicode": true)", R"("Unicode": false)", R"(factory flags: file {"unicode":false,)"},
    {R"("Class Flags": 1)", R"("Class Flags": 0)", "class 1 (0CDBB66985D548A9BFD8371909D24BB3) class_flags: file 0, module 1"},
    {R"("SDKVersion": "VST 3.7.10")", R"("SDKVersion": "VST 3.6.0")",
     R"(class 1 (0CDBB66985D548A9BFD8371909D24BB3) sdk_version: file "VST 3.6.0", module "VST 3.7.10")"},
    {R"("Name": "ADelayController")", R"("Name": "Other")",
     R"(class 2 (038E7FA9629A4EAA8541B88918E8952C) name: file "Other", module "ADelayController")"},
    {R"("Cardinality": 2147483647)", R"("Cardinality": 1)",
     "class 1 (0CDBB66985D548A9BFD8371909D24BB3) cardinality: file 1, module 2147483647"},
    {"70AA33A31AE74B24B726F784B706C080", "70AA33A31AE74B24B726F784B706C081",
     R"(class 3 (70AA33A31AE74B24B726F784B706C081) "ADelayTest Factory" is in the file, not in the module; )"
     R"(class 3 (70AA33A31AE74B24B726F784B706C080) "ADelayTest Factory" of the module is not in the file)"},
};

TEST(Describe, ModuleInfoCheckComparesTheFieldsBeyondTheReport)
{
    const fs::path sample = fs::path(SDK_SAMPLES_DIR) / "modules" / "adelay.vst3";
    if (SDK_SAMPLES_DIR[0] == '\0' || !fs::is_directory(sample))
        GTEST_SKIP() << "the SDK samples are not built (scripts/build-sdk-samples.sh)";
    test_support::TempDir dir("plugin_scan_all_describe_info.");
    std::vector<std::string> copies;
    for (std::size_t i = 0; i < kFileChanges.size(); ++i) {
        const fs::path copy = dir.path() / std::to_string(i) / "adelay.vst3";
        fs::create_directories(copy.parent_path());
        fs::copy(sample, copy, fs::copy_options::recursive);
        const fs::path file = copy / "Contents" / "Resources" / "moduleinfo.json";
        std::string text = read_file(file.string());
        const FileChange& change = kFileChanges[i];
        if (!change.from.empty()) {
            const std::size_t at = text.find(change.from);
            ASSERT_NE(at, std::string::npos) << change.from;
            text.replace(at, change.from.size(), change.to);
            fs::remove(file);
            std::ofstream(file) << text;
        }
        copies.push_back(copy.string());
    }
    for (const bool describe : {false, true}) {
        std::vector<std::string> args = {"--moduleinfo", "check"};
        if (describe)
            args.push_back("--describe");
        args.insert(args.end(), copies.begin(), copies.end());
        const auto run = run_scan_all(args);
        ASSERT_EQ(run.exit_status, 0) << run.err;
        const auto lines = lines_by_path(run);
        for (std::size_t i = 0; i < kFileChanges.size(); ++i) {
            SCOPED_TRACE(kFileChanges[i].to + (describe ? " described" : " plain"));
            const json& line = lines.at(copies[i]);
            const bool differs = describe && !kFileChanges[i].difference.empty();
            EXPECT_EQ(line.at("moduleinfo"), differs ? "differs" : "matches");
            if (differs) {
                EXPECT_NE(line.at("moduleinfo_diagnostics").get<std::string>().find(kFileChanges[i].difference),
                          std::string::npos)
                    << line.at("moduleinfo_diagnostics");
            }
        }
    }
}

// Described entries answer only described runs of the same probe, beside
// the plain entries of the same modules.
TEST(Describe, CacheKeepsDescriptionsUnderTheProbesIdentity)
{
    test_support::TempDir dir("plugin_scan_all_describe_cache.");
    const fs::path probe = dir.path() / "plugin_probe";
    fs::copy_file(PLUGIN_PROBE_PATH, probe);
    const std::string cache = (dir.path() / "cache").string();
    const std::vector<std::string> modules = {fixture("instance_full"), fixture("two_audio"),
                                              fixture("instance_no_controller")};
    const auto run = [&](bool describe) {
        std::vector<std::string> args = {"--cache", cache};
        if (describe)
            args.insert(args.end(), {"--describe", "--probe", probe.string()});
        args.insert(args.end(), modules.begin(), modules.end());
        const auto result = run_scan_all(args);
        EXPECT_EQ(result.exit_status, 0) << result.err;
        return lines_by_path(result);
    };
    const auto expect_cached = [&](const std::map<std::string, json>& lines, bool cached, bool described) {
        ASSERT_EQ(lines.size(), modules.size());
        for (const auto& [path, line] : lines) {
            EXPECT_EQ(line.at("cached"), cached) << path;
            EXPECT_EQ(line.contains("description"), described) << path;
        }
    };
    const auto first = run(true);
    expect_cached(first, false, true);
    const auto warm = run(true);
    expect_cached(warm, true, true);
    for (const auto& [path, line] : warm) {
        json same = line;
        same["cached"] = false;
        EXPECT_EQ(same, first.at(path)) << path;
    }
    // The plain entries stand beside the described ones.
    expect_cached(run(false), false, false);
    expect_cached(run(false), true, false);
    expect_cached(run(true), true, true);
    // The probe counts by its contents: touched it is the same, changed it
    // describes again.
    fs::last_write_time(probe, fs::last_write_time(probe) - std::chrono::hours(1));
    expect_cached(run(true), true, true);
    std::ofstream(probe, std::ios::binary | std::ios::app) << '\0';
    expect_cached(run(true), false, true);
}

// --parameters: the probe's line with each parameter, the probe's own with
// --parameters; kept under keys of their own beside the descriptions
// without it.
TEST(Describe, ParametersAreTheProbesAndKeptApart)
{
    test_support::TempDir dir("plugin_scan_all_describe_parameters.");
    const std::string cache = (dir.path() / "cache").string();
    const std::string module = fixture("instance_full");
    const auto run = [&](bool parameters) {
        std::vector<std::string> args = {"--cache", cache, "--describe"};
        if (parameters)
            args.push_back("--parameters");
        args.push_back(module);
        const auto result = run_scan_all(args);
        EXPECT_EQ(result.exit_status, 0) << result.err;
        const std::vector<std::string> lines = lines_of(result.out);
        EXPECT_EQ(lines.size(), 1u) << result.out;
        return lines.empty() ? json() : json::parse(lines[0]);
    };
    const json listed = run(true);
    EXPECT_EQ(listed.at("cached"), false);
    EXPECT_EQ(listed.at("description_end"), "described");
    test_support::ProcessOptions options;
    options.argv = {PLUGIN_PROBE_PATH, "--parameters", module};
    options.own_process_group = true;
    const json probed = json::parse(test_support::run_process(options).out);
    EXPECT_EQ(listed.at("description"), probed);
    EXPECT_EQ(listed.at("description").at("classes").at(0).at("audio").at("parameter_list").size(), 4u);

    const json unlisted = run(false);
    EXPECT_EQ(unlisted.at("cached"), false);
    EXPECT_FALSE(unlisted.at("description").at("classes").at(0).at("audio").contains("parameter_list"));
    EXPECT_EQ(run(true).at("cached"), true);
    EXPECT_EQ(run(false).at("cached"), true);

    const auto alone = run_scan_all({"--parameters", module});
    EXPECT_EQ(alone.exit_status, 2);
    EXPECT_EQ(alone.out, "");
    EXPECT_NE(alone.err.find("--parameters needs --describe"), std::string::npos) << alone.err;
}

// The probe describes the bundle's snapshots: a described entry holds only
// while they are as they were; a plain one does not depend on them.
TEST(Describe, CacheKeyHasTheSnapshotsOfADescribedRun)
{
    test_support::TempDir dir("plugin_scan_all_describe_snapshots.");
    const fs::path bundle = dir.path() / "instance_full.vst3";
    fs::copy(fixture("instance_full"), bundle, fs::copy_options::recursive);
    const std::string cache = (dir.path() / "cache").string();
    const auto cached = [&](bool describe) {
        std::vector<std::string> args = {"--cache", cache};
        if (describe)
            args.push_back("--describe");
        args.push_back(bundle.string());
        const auto result = run_scan_all(args);
        EXPECT_EQ(result.exit_status, 0) << result.err;
        const json line = json::parse(result.out, nullptr, false);
        return line.is_object() && line.value("cached", false);
    };
    EXPECT_FALSE(cached(true));
    EXPECT_TRUE(cached(true));
    const fs::path snapshots = bundle / "Contents" / "Resources" / "Snapshots";
    fs::create_directories(snapshots);
    std::ofstream(snapshots / "00000000000000000000000000000000_snapshot.png") << "png";
    EXPECT_FALSE(cached(true)) << "a snapshot added";
    EXPECT_TRUE(cached(true));
    EXPECT_FALSE(cached(false));
    EXPECT_TRUE(cached(false));
    std::ofstream(snapshots / "00000000000000000000000000000000_snapshot_2.0x.png") << "png";
    EXPECT_TRUE(cached(false)) << "a plain scan reads no snapshot";
}

}  // namespace
}  // namespace scan_all_test
