// SPDX-License-Identifier: GPL-3.0-or-later
// plugin_probe --verdict-fd: the stages it tells as it goes and its verdict
// once the module is released, while its line, stderr and status stay those
// of plugin_probe PATH.
#include "tests/support/process.h"
#include "tests/support/record_pipe.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sstream>
#include <string>
#include <vector>

namespace {

const std::string kFixtures = FIXTURE_MODULES_DIR;

std::string fixture(const std::string& name)
{
    return kFixtures + "/" + name + ".vst3";
}

// The records of these steps of one audio class.
std::string steps_told(const std::string& uid, const std::vector<std::string>& steps)
{
    std::string records;
    for (const std::string& step : steps)
        records += "stage " + uid + " " + step + "\n";
    return records;
}

// The records of a class that was done after these steps.
std::string class_records(const std::string& uid, const std::vector<std::string>& steps)
{
    return steps_told(uid, steps) + "stage " + uid + " done\n";
}

const std::vector<std::string> kEveryStep = {"create",  "initialize", "controller", "connect", "buses",
                                             "parameters", "activate", "view",      "interfaces", "terminate"};
const std::string kInstanceUid = "A0A1A2A3A4A5A6A7A8A9AAABACADAEAF";
// The last records of a module that was read: its line is out, then it is released.
const std::string kReleased = "stage unload\nverdict described\n";

struct StagesCase
{
    const char* name;
    std::string path;
    std::string records;  // everything on the descriptor
    int exit_status;      // -1: killed by `signal`
    int signal;
};

std::ostream& operator<<(std::ostream& out, const StagesCase& c) { return out << c.name; }

class Stages : public testing::TestWithParam<StagesCase>
{
};

std::string case_name(const testing::TestParamInfo<StagesCase>& info) { return info.param.name; }

test_support::ProcessResult probe(const std::vector<std::string>& argv, int timeout_seconds = 60)
{
    test_support::ProcessOptions options;
    options.argv = argv;
    options.own_process_group = true;
    options.timeout_seconds = timeout_seconds;
    return test_support::run_process(options);
}

// Up to the step that ended the process, then no verdict; else every stage
// and the verdict. Whatever the records, the rest is plugin_probe PATH's.
TEST_P(Stages, AreToldAsTheProbeGoes)
{
    const StagesCase& c = GetParam();
    const int timeout_seconds = c.signal == SIGKILL ? 1 : 60;
    test_support::RecordPipe pipe;
    const test_support::ProcessResult channel =
        probe(pipe.with_descriptor(3, {PLUGIN_PROBE_PATH, "--verdict-fd", "3", c.path}), timeout_seconds);
    EXPECT_EQ(pipe.take(), c.records);
    EXPECT_EQ(channel.exit_status, c.exit_status);
    EXPECT_EQ(channel.signal, c.signal);
    if (c.signal == SIGKILL)
        return;
    const test_support::ProcessResult plain = probe({PLUGIN_PROBE_PATH, c.path});
    EXPECT_EQ(channel.out, plain.out);
    EXPECT_EQ(channel.err, plain.err);
    EXPECT_EQ(channel.exit_status, plain.exit_status);
    EXPECT_EQ(channel.signal, plain.signal);
}

INSTANTIATE_TEST_SUITE_P(
    Described, Stages,
    testing::Values(
        StagesCase{"instance_full", fixture("instance_full"),
                   "stage loaded\n" + class_records(kInstanceUid, kEveryStep) + kReleased, 0, 0},
        StagesCase{"instance_single_component", fixture("instance_single_component"),
                   "stage loaded\n" + class_records(kInstanceUid, kEveryStep) + kReleased, 0, 0},
        // A class whose step fails is torn down and done; the module is described.
        StagesCase{"instance_no_controller", fixture("instance_no_controller"),
                   "stage loaded\n"
                       + class_records(kInstanceUid, {"create", "initialize", "controller", "terminate"})
                       + kReleased,
                   0, 0},
        StagesCase{"instance_bus_info_fails", fixture("instance_bus_info_fails"),
                   "stage loaded\n"
                       + class_records(kInstanceUid,
                                       {"create", "initialize", "controller", "connect", "buses", "terminate"})
                       + kReleased,
                   0, 0},
        // Two classes, in factory order, neither of which the factory makes.
        StagesCase{"two_audio", fixture("two_audio"),
                   "stage loaded\n" + class_records("303132333435363738393A3B3C3D3E3F", {"create", "terminate"})
                       + class_records("505152535455565758595A5B5C5D5E5F", {"create", "terminate"})
                       + kReleased,
                   0, 0},
        StagesCase{"controller_only", fixture("controller_only"), "stage loaded\n" + kReleased, 0, 0},
        // Both processes go on after the module's fork; only ours tells.
        StagesCase{"forks_once", fixture("forks_once"),
                   "stage loaded\n" + class_records("909192939495969798999A9B9C9D9E9F", {"create", "terminate"})
                       + kReleased,
                   0, 0},
        StagesCase{"fake_skip_line", fixture("fake_skip_line"),
                   "stage loaded\n" + class_records("707172737475767778797A7B7C7D7E7F", {"create", "terminate"})
                       + kReleased,
                   0, 0}),
    case_name);

INSTANTIATE_TEST_SUITE_P(
    NotDescribed, Stages,
    testing::Values(
        StagesCase{"missing", "/nonexistent/Missing.vst3", "verdict failed not-a-bundle\n", 0, 0},
        StagesCase{"text_so", fixture("text_so"), "verdict failed load-failed\n", 0, 0},
        StagesCase{"missing_get_plugin_factory", fixture("missing_get_plugin_factory"),
                   "verdict failed no-entry-point\n", 0, 0},
        StagesCase{"entry_false", fixture("entry_false"), "verdict failed entry-failed\n", 0, 0},
        StagesCase{"partial_no_factory", fixture("partial_no_factory"), "verdict failed no-factory\n", 0, 0},
        StagesCase{"flood_entry_false", fixture("flood_entry_false"), "verdict failed entry-failed\n", 0, 0},
        StagesCase{"entry_throws_int", fixture("entry_throws_int"), "verdict failed exception\n", 0, 0},
        // Loaded, and then its factory threw while it was read.
        StagesCase{"factory_info_throws", fixture("factory_info_throws"),
                   "stage loaded\nverdict failed exception\n", 0, 0}),
    case_name);

INSTANTIATE_TEST_SUITE_P(
    Ended, Stages,
    testing::Values(StagesCase{"instance_initialize_crashes", fixture("instance_initialize_crashes"),
                               "stage loaded\n" + steps_told(kInstanceUid, {"create", "initialize"}), -1, SIGSEGV},
                    StagesCase{"instance_initialize_hangs", fixture("instance_initialize_hangs"),
                               "stage loaded\n" + steps_told(kInstanceUid, {"create", "initialize"}), -1, SIGKILL},
                    // The tear-down on the way out of the ended thread is not told.
                    StagesCase{"instance_initialize_thread_exits", fixture("instance_initialize_thread_exits"),
                               "stage loaded\n" + steps_told(kInstanceUid, {"create", "initialize"}), 4, 0},
                    // Its component's destructor calls exit, in the tear-down.
                    StagesCase{"instance_exit_in_destructor", fixture("instance_exit_in_destructor"),
                               "stage loaded\n" + steps_told(kInstanceUid, kEveryStep), 4, 0},
                    StagesCase{"entry_exits", fixture("entry_exits"), "", 4, 0},
                    // Its exit function crashes once the line is out.
                    StagesCase{"instance_exit_segfault", fixture("instance_exit_segfault"),
                               "stage loaded\n" + class_records(kInstanceUid, kEveryStep) + "stage unload\n", -1,
                               SIGSEGV}),
    case_name);

// On a descriptor that is stderr too, the records fall among the calls that
// the module logs there: each stage is told before its calls are made.
TEST(Stages, EachIsToldBeforeItsCalls)
{
    test_support::ProcessOptions options;
    options.argv = {"/bin/sh", "-c", "exec \"$@\" 3>&2", "sh", PLUGIN_PROBE_PATH, "--verdict-fd", "3",
                    fixture("instance_full")};
    const test_support::ProcessResult result = test_support::run_process(options);
    ASSERT_EQ(result.exit_status, 0) << result.err;
    const std::string stage = "stage " + kInstanceUid + " ";
    const std::string expected = "stage loaded\n" + stage + "create\n"
                                 "fixture: call factory createInstance component\n"
                                 "fixture: call component created\n"
                                 + stage + "initialize\n"
                                 "fixture: call component initialize\n"
                                 + stage + "controller\n"
                                 "fixture: call component getControllerClassId\n"
                                 "fixture: call factory createInstance controller\n"
                                 "fixture: call controller created\n"
                                 "fixture: call controller initialize\n"
                                 + stage + "connect\n"
                                 "fixture: call component connect\n"
                                 "fixture: call controller connect\n"
                                 "fixture: call component getState\n"
                                 "fixture: call controller setComponentState\n"
                                 + stage + "buses\n" + stage + "parameters\n" + stage + "activate\n"
                                 "fixture: call component setupProcessing\n"
                                 "fixture: call component setActive(true)\n"
                                 "fixture: call component getLatencySamples\n"
                                 "fixture: call component getTailSamples\n"
                                 "fixture: call component setActive(false)\n"
                                 + stage + "view\n"
                                 "fixture: call controller createView\n"
                                 + stage + "interfaces\n" + stage + "terminate\n"
                                 "fixture: call component disconnect\n"
                                 "fixture: call controller disconnect\n"
                                 "fixture: call controller terminate\n"
                                 "fixture: call component terminate\n"
                                 "fixture: call controller destroyed\n"
                                 "fixture: call component destroyed\n"
                                 + stage + "done\n" + kReleased;
    EXPECT_EQ(result.err, expected);
}

// The channel wants an open descriptor above 2, and a path checked as
// without it.
TEST(Stages, CommandLine)
{
    const std::string usage = "usage: plugin_probe [options] [--] <path.vst3>\n";
    const std::string basic = fixture("basic");
    struct Case
    {
        std::vector<std::string> args;
        int exit_status;
        std::string err;
    };
    const std::vector<Case> cases = {
        {{}, 2, usage},
        {{"--verdict-fd"}, 2, usage},
        {{"--verdict-fd", "3"}, 2, usage},
        {{"--verdict-fd", "3", basic, basic}, 2, usage},
        {{"--verdict-fd", "1000", basic}, 2, "plugin_probe: --verdict-fd wants an open descriptor above 2, not '1000'\n"},
        {{"--verdict-fd", "1", basic}, 2, "plugin_probe: --verdict-fd wants an open descriptor above 2, not '1'\n"},
        {{"--verdict-fd", "3", "\xff.vst3"}, 101, "plugin_probe: argument 1 is not valid UTF-8\n"},
        {{"--parameters"}, 2, usage},
        {{"--parameters", "--verdict-fd", "3"}, 2, usage},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        std::vector<std::string> argv = {PLUGIN_PROBE_PATH};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        test_support::RecordPipe pipe;
        const test_support::ProcessResult result = probe(pipe.with_descriptor(3, argv));
        EXPECT_EQ(result.exit_status, c.exit_status);
        EXPECT_EQ(result.err, c.err);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(pipe.take(), "");
    }
}

}  // namespace
