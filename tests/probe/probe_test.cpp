// SPDX-License-Identifier: GPL-3.0-or-later
// plugin_probe run on fixture modules: what each audio class reports, what a
// faulty one gives instead, how a module that ends the process ends it, and
// that loading is the scanner's (the same lines, the same statuses).
#include "tests/support/process.h"
#include "tests/support/recorded_output.h"

#include "pluginterfaces/vst/ivstaudioprocessor.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <string>
#include <vector>

namespace {

using nlohmann::ordered_json;

const std::string kFixtures = FIXTURE_MODULES_DIR;

// Every line that a probe of these tests prints is checked against the schema.
const bool kLinesRecorded = test_support::record_lines_of(
    PLUGIN_PROBE_PATH, "probe_line", [](const std::vector<std::string>& args, const test_support::ProcessResult& result) {
        // Searches the whole argument list, so an option counts wherever it stands.
        const auto shows = [&](const char* option) { return std::find(args.begin(), args.end(), option) != args.end(); };
        // Picks the runs whose stdout is a JSON line: a run without arguments or with a status
        // other than 0 is left out, and so are the help and version texts, which end with 0 but
        // are not JSON.
        return !args.empty() && result.exit_status == 0 && !shows("--help") && !shows("--version");
    });

// Only builds the path and does not look at the disk, so a name without a module behind it can be
// used as well.
std::string fixture(const std::string& name)
{
    return kFixtures + "/" + name + ".vst3";
}

// Runs the probe with these arguments after the program's path. Nothing is checked here: a crash,
// a timeout or a bad status comes back in the result for the test to judge.
test_support::ProcessResult run(const std::vector<std::string>& args, int timeout_seconds = 60)
{
    test_support::ProcessOptions options;
    options.argv = {PLUGIN_PROBE_PATH};
    options.argv.insert(options.argv.end(), args.begin(), args.end());
    options.timeout_seconds = timeout_seconds;
    options.own_process_group = true;
    return test_support::run_process(options);
}

// The one line of a run that ended with 0, parsed.
ordered_json line_of(const test_support::ProcessResult& result)
{
    // These are EXPECT and not ASSERT because the ASSERT macros of gtest cannot be used in a
    // function that returns a value.
    EXPECT_EQ(result.exit_status, 0) << result.err;
    EXPECT_FALSE(result.out.empty());
    // Parsing an empty text would throw, so a run without output gives a null value after the
    // failure is recorded.
    if (result.out.empty())
        return {};
    // The first newline must also be the last character, which proves both that the line is ended
    // and that there is only one.
    EXPECT_EQ(result.out.find('\n'), result.out.size() - 1) << result.out;
    return ordered_json::parse(result.out);
}

// Splits at newlines without keeping them. A last piece without a newline is kept, and a final
// newline adds no empty piece: "a\nb" and "a\nb\n" both give two lines. An empty text gives an
// empty vector, so callers that take the last line need some output.
std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> found;
    for (size_t start = 0; start < text.size();) {
        const size_t end = text.find('\n', start);
        // Without a further newline the length is far beyond the end, and substr cuts it to what
        // is left.
        found.push_back(text.substr(start, end - start));
        start = end == std::string::npos ? text.size() : end + 1;
    }
    return found;
}

// The factory member that the expected lines share. Its members stand in the order the probe
// writes them, since some tests compare the dumped text.
const char* const kFactory = R"({"vendor":"Fixture Vendor","url":"https://fixture.invalid",)"
                             R"("email":"fixture@fixture.invalid","flags":{"unicode":true,)"
                             R"("classes_discardable":false,"component_non_discardable":false}})";

// What the probe reports for the audio class of the full fixture. The order of the members counts:
// ordered_json keeps it, and the byte comparison depends on it. Each call parses a fresh value, so
// a test can change its own copy.
ordered_json full_audio()
{
    return ordered_json::parse(R"({
      "buses": {
        "audio_inputs": [
          {"name": "In", "type": "main", "channels": 2, "default_active": true, "control_voltage": false,
           "arrangement": "Stereo"},
          {"name": "Side-Chain", "type": "aux", "channels": 1, "default_active": false, "control_voltage": false,
           "arrangement": "Mono"}],
        "audio_outputs": [
          {"name": "Out", "type": "main", "channels": 2, "default_active": true, "control_voltage": false,
           "arrangement": "Stereo"}],
        "event_inputs": [
          {"name": "MIDI In", "type": "main", "channels": 16, "default_active": true, "control_voltage": false}],
        "event_outputs": []},
      "parameters": 4, "bypass_parameter": true, "program_change_parameter": true, "automatable_parameters": 2,
      "read_only_parameters": 1, "hidden_parameters": 1,
      "latency_samples": 512, "tail_samples": "infinite", "process_64bit": true, "editor": true,
      "editor_embeddable": true, "editor_resizable": true, "editor_size": {"width": 640, "height": 480},
      "units": 2, "program_lists": 1,
      "program_list_names": [{"id": 7, "name": "Factory", "programs": ["Init", "Lead"]}],
      "note_expression": true, "keyswitch": true, "midi_mapping": true})");
}

// The full class's parameters as --parameters lists them.
ordered_json full_parameter_list()
{
    // Has to agree with the counts in full_audio(): four entries; ids 0 and 2 can be automated,
    // which gives automatable_parameters 2; id 1000 is the one read-only and hidden parameter; id
    // 0 is the bypass and id 1 the program change.
    return ordered_json::parse(R"([
      {"id": 0, "title": "Bypass", "short_title": "Byp", "units": "", "step_count": 1, "default": 0, "unit_id": 0,
       "can_automate": true, "read_only": false, "wrap_around": false, "list": true, "hidden": false,
       "program_change": false, "bypass": true},
      {"id": 1, "title": "Program", "short_title": "Prg", "units": "", "step_count": 1, "default": 0, "unit_id": 1,
       "can_automate": false, "read_only": false, "wrap_around": false, "list": true, "hidden": false,
       "program_change": true, "bypass": false},
      {"id": 2, "title": "Gain", "short_title": "Gn", "units": "dB", "step_count": 0, "default": 0.5, "unit_id": 1,
       "can_automate": true, "read_only": false, "wrap_around": true, "list": false, "hidden": false,
       "program_change": false, "bypass": false},
      {"id": 1000, "title": "Meter", "short_title": "", "units": "dB", "step_count": 0, "default": 0.25,
       "unit_id": 0, "can_automate": false, "read_only": true, "wrap_around": false, "list": false,
       "hidden": true, "program_change": false, "bypass": false}])");
}

// The second class of the instance fixtures. It is not an audio class, so it carries neither
// "audio" nor "audio_error".
ordered_json controller_class()
{
    return ordered_json::parse(R"({"uid": "B0B1B2B3B4B5B6B7B8B9BABBBCBDBEBF",
      "category": "Component Controller Class", "name": "Instance Controller", "vendor": "Class Vendor",
      "version": "1.0.0", "sdk_version": "VST 3.7.10", "subcategories": [], "class_flags": 0,
      "cardinality": 2147483647, "snapshots": []})");
}

// The audio class of the instance fixtures, with `result` ("audio" or
// "audio_error") as its last member.
ordered_json audio_class(const char* member, const ordered_json& result)
{
    ordered_json described = ordered_json::parse(R"({"uid": "A0A1A2A3A4A5A6A7A8A9AAABACADAEAF",
      "category": "Audio Module Class", "name": "Instance Audio", "vendor": "Instance Vendor",
      "version": "1.0.0", "sdk_version": "VST 3.7.10", "subcategories": ["Fx", "Dynamics"], "class_flags": 0,
      "cardinality": 2147483647, "snapshots": []})");
    // The key is new, so ordered_json appends it after "snapshots", where the probe writes it.
    described[member] = result;
    return described;
}

// The whole line expected for a module with the common factory. It has no "compatibility" member,
// so a module that reports one cannot be compared with it.
ordered_json module_line(const std::string& path, const ordered_json& classes)
{
    ordered_json line = ordered_json::object();
    line["path"] = path;
    line["factory"] = ordered_json::parse(kFactory);
    line["classes"] = classes;
    return line;
}

// --- A class that answers everything ---------------------------------------

TEST(Probe, DescribesEveryClassAndInstantiatesTheAudioOne)
{
    const std::string path = fixture("instance_full");
    const auto result = run({path});
    const ordered_json expected =
        module_line(path, ordered_json::array({audio_class("audio", full_audio()), controller_class()}));
    // Byte for byte: compact, members in their documented order.
    EXPECT_EQ(result.out, expected.dump() + "\n");
    // The log of calls that this fixture writes to stderr is left to
    // SetsUpAndTearsDownInTheHostsOrder.
    EXPECT_EQ(result.exit_status, 0);
}

// --- What the view, the buses and the program lists say -----------------------

struct FieldCase
{
    // Names both the module and the test, so each fixture can appear only once in the list.
    const char* fixture;
    // Array positions count from 0: "/buses/audio_inputs/1/control_voltage" is in the second
    // input, "Side-Chain".
    const char* pointer;  // into the full class's audio object
    // Parsed before use, so "null" means a JSON null and a text would need quotes of its own.
    const char* value;    // JSON
};

class AudioField : public testing::TestWithParam<FieldCase>
{
};

// Each fixture differs from the full class in the one member.
TEST_P(AudioField, DiffersFromTheFullClassInItsMemberOnly)
{
    const std::string path = fixture(GetParam().fixture);
    const auto result = run({path});
    ordered_json audio = full_audio();
    // Replaces the member where it stands and keeps the order of the others. A pointer to a member
    // that is not there would add one instead of failing.
    audio[ordered_json::json_pointer(GetParam().pointer)] = ordered_json::parse(GetParam().value);
    EXPECT_EQ(line_of(result),
              module_line(path, ordered_json::array({audio_class("audio", audio), controller_class()})));
    // Unlike instance_full, these fixtures log no calls, and a refused answer alone must not cause
    // a message.
    EXPECT_EQ(result.err, "");
}

// In the last case the second of three names fails. It is given as null instead of being dropped,
// so "Pad" keeps its position in the list.
INSTANTIATE_TEST_SUITE_P(
    Fixtures, AudioField,
    testing::Values(FieldCase{"instance_control_voltage", "/buses/audio_inputs/1/control_voltage", "true"},
                    FieldCase{"instance_view_other_platform", "/editor_embeddable", "false"},
                    FieldCase{"instance_view_size_fails", "/editor_size", "null"},
                    FieldCase{"instance_program_name_fails", "/program_list_names",
                              R"([{"id": 7, "name": "Factory", "programs": ["Init", null, "Pad"]}])"}),
    [](const testing::TestParamInfo<FieldCase>& info) { return std::string(info.param.fixture); });

// Compares the complete line byte for byte, so a change that the option made to any other member
// would show.
TEST(Probe, WithParametersListsEachParameterAndChangesNothingElse)
{
    const std::string path = fixture("instance_full");
    const auto result = run({"--parameters", path});
    ordered_json audio = full_audio();
    // A new key goes to the end, so the list is expected after "midi_mapping".
    audio["parameter_list"] = full_parameter_list();
    const ordered_json expected =
        module_line(path, ordered_json::array({audio_class("audio", audio), controller_class()}));
    EXPECT_EQ(result.out, expected.dump() + "\n");
    EXPECT_EQ(result.exit_status, 0);
}

// Checks the limit of 65536 parameters with and without the list: the claimed total is reported
// unchanged, while whatever needs each parameter's own data covers only those that were read.
TEST(Probe, BoundsTheParameterListAndSaysSo)
{
    const std::string path = fixture("instance_many_parameters");
    // Compared with the whole of stderr, so the message must come exactly once in a run.
    const std::string bound =
        "plugin_probe: class 'Instance Audio' of '" + path + "' claims 100000 parameters; only the first 65536 are read\n";
    const auto listed = run({"--parameters", path});
    const ordered_json audio = line_of(listed).at("classes").at(0).at("audio");
    EXPECT_EQ(audio.at("parameters"), 100000);
    // Counted over the parameters that were read, which is why it stops at the limit while the
    // total above is 100000.
    EXPECT_EQ(audio.at("automatable_parameters"), 65536);
    const ordered_json& list = audio.at("parameter_list");
    // Stops the test when the list is short, since the last entry is looked up below.
    ASSERT_EQ(list.size(), 65536u);
    EXPECT_EQ(list.at(0).at("title"), "Gain");
    // The ids of this fixture follow the positions, so the last one read is 65536 - 1.
    EXPECT_EQ(list.at(65535).at("id"), 65535);
    EXPECT_EQ(listed.err, bound);

    // The limit holds without the option too, because the automatable, read-only and hidden counts
    // also need each parameter's data. The message is therefore the same.
    const auto unlisted = run({path});
    EXPECT_FALSE(line_of(unlisted).at("classes").at(0).at("audio").contains("parameter_list"));
    EXPECT_EQ(unlisted.err, bound);
}

// Uses the log that the fixture writes to stderr as a record of the order of calls.
TEST(Probe, SetsUpAndTearsDownInTheHostsOrder)
{
    const auto result = run({fixture("instance_full")});
    ASSERT_EQ(result.exit_status, 0) << result.err;
    // Both objects are initialized before they are connected and the state is handed over. The
    // component is active only while latency and tail are asked, and is inactive again before the
    // view is made. Tear-down disconnects first, then terminates and destroys the controller
    // before the component.
    const std::vector<std::string> expected = {
        "fixture: call factory createInstance component",
        "fixture: call component created",
        "fixture: call component initialize",
        "fixture: call component getControllerClassId",
        "fixture: call factory createInstance controller",
        "fixture: call controller created",
        "fixture: call controller initialize",
        "fixture: call component connect",
        "fixture: call controller connect",
        "fixture: call component getState",
        "fixture: call controller setComponentState",
        "fixture: call component setupProcessing",
        "fixture: call component setActive(true)",
        "fixture: call component getLatencySamples",
        "fixture: call component getTailSamples",
        "fixture: call component setActive(false)",
        "fixture: call controller createView",
        "fixture: call component disconnect",
        "fixture: call controller disconnect",
        "fixture: call controller terminate",
        "fixture: call component terminate",
        "fixture: call controller destroyed",
        "fixture: call component destroyed",
    };
    // The whole log is compared, so an additional or repeated call fails as much as a missing one.
    EXPECT_EQ(lines(result.err), expected);
}

TEST(Probe, AComponentThatIsItsOwnControllerIsAskedAsOne)
{
    const std::string path = fixture("instance_single_component");
    const ordered_json line = line_of(run({path}));
    // Apart from the path this is the line of instance_full: the report does not depend on whether
    // the controller is an object of its own.
    EXPECT_EQ(line, module_line(path, ordered_json::array({audio_class("audio", full_audio()), controller_class()})));
}

TEST(Probe, AnswersCallsIntoTheHostContextDuringInitialize)
{
    // The fixture fails its initialize when the host context answers wrongly:
    // no name, no message, no interface support, or anything at all for
    // interfaces it does not have.
    const std::string path = fixture("instance_host_callbacks");
    const ordered_json line = line_of(run({path}));
    // A failed initialize would put "audio_error" in place of "audio", so comparing the line is
    // enough to notice a wrong answer from the host context.
    EXPECT_EQ(line, module_line(path, ordered_json::array({audio_class("audio", full_audio()), controller_class()})));
}

// The declarations belong to the module and not to the class that supplies them: they are looked
// for at the top level of the line, while the class itself is listed like any other.
TEST(Probe, ReadsTheCompatibilityClass)
{
    const std::string path = fixture("instance_compatibility");
    const ordered_json line = line_of(run({path}));
    // Needed before the third class is looked up.
    ASSERT_EQ(line.at("classes").size(), 3u) << line.dump();
    EXPECT_EQ(line.at("classes").at(2).at("category"), "Plugin Compatibility Class");
    EXPECT_FALSE(line.at("classes").at(2).contains("audio"));
    EXPECT_EQ(line.at("compatibility"), ordered_json::parse(R"([{"new": "A0A1A2A3A4A5A6A7A8A9AAABACADAEAF",
      "old": ["AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA", "BBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBB"]}])"));
    // The last member.
    EXPECT_EQ(std::prev(line.end()).key(), "compatibility");
}

// --- Classes that cannot be instantiated or queried -------------------------

struct FaultCase
{
    // Also the name of the test, so it must be unique in the list.
    const char* fixture;
    // The full text expected, including the result code in parentheses where there is one.
    const char* audio_error;
};

class AudioError : public testing::TestWithParam<FaultCase>
{
};

// One faulty class must not cost the rest of the report: the run still ends with 0, which line_of
// checks, and the controller class is described as usual.
TEST_P(AudioError, IsGivenInsteadOfAudioAndTheOtherClassesGoOn)
{
    const std::string path = fixture(GetParam().fixture);
    const auto result = run({path});
    const ordered_json line = line_of(result);
    // Equality of the whole line also proves that no "audio" member is left beside the error.
    EXPECT_EQ(line, module_line(path, ordered_json::array(
                                          {audio_class("audio_error", GetParam().audio_error), controller_class()})));
    EXPECT_EQ(result.err, "");
}

// instance_create_null shows that the result code alone does not decide: the factory answers
// kResultOk but hands over no object, and that is still an error. The code is quoted as the
// factory gave it.
INSTANTIATE_TEST_SUITE_P(
    Faults, AudioError,
    testing::Values(
        FaultCase{"instance_initialize_throws", "exception: fixture: initialize failed"},
        FaultCase{"instance_create_null", "createInstance made no component (kResultOk)"},
        FaultCase{"instance_create_wrong", "createInstance made no component (kNoInterface)"},
        FaultCase{"instance_no_controller",
                  "no edit controller: createInstance made none of class EEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEE "
                  "(kNoInterface)"},
        FaultCase{"instance_bus_info_fails", "getBusInfo failed for audio output bus 1 of 2 (kInvalidArgument)"}),
    [](const testing::TestParamInfo<FaultCase>& info) { return std::string(info.param.fixture); });

TEST(Probe, AFactoryThatMakesNothingGivesEachAudioClassItsError)
{
    const std::string path = fixture("two_audio");
    const ordered_json line = line_of(run({path}));
    // Counts the audio classes seen, since the loop alone would also pass on a line that has none.
    size_t audio_classes = 0;
    for (const auto& described : line.at("classes")) {
        if (described.at("category") != kVstAudioEffectClass) {
            EXPECT_FALSE(described.contains("audio_error")) << described.dump();
            continue;
        }
        ++audio_classes;
        EXPECT_EQ(described.at("audio_error"), "createInstance made no component (kNotImplemented)");
    }
    EXPECT_EQ(audio_classes, 2u) << line.dump();
}

// The fixture claims 2147483647 of almost everything. Each kind has its own limit: 256 buses for a
// direction, 65536 parameters, 64 program lists and 1024 programs in a list. Reaching one shortens
// the report and is said on stderr, but the run still ends with 0.
TEST(Probe, BoundsAbsurdCountsAndSaysSo)
{
    const std::string path = fixture("instance_absurd_counts");
    const auto result = run({path});
    const ordered_json line = line_of(result);
    const ordered_json& audio = line.at("classes").at(0).at("audio");
    // Stops the test when the list is short, since bus 255 is looked up below.
    ASSERT_EQ(audio.at("buses").at("audio_inputs").size(), 256u);
    EXPECT_EQ(audio.at("buses").at("audio_outputs").size(), 256u);
    // A channel count is only passed on and never looped over here, so it is reported as claimed.
    EXPECT_EQ(audio.at("buses").at("audio_inputs").at(255).at("channels"), 2147483647);
    // An arrangement the SDK has no name for.
    EXPECT_EQ(audio.at("buses").at("audio_inputs").at(0).at("arrangement"), "0x8000000000000001");
    // The total stays as claimed; only the count below is bound by what was read.
    EXPECT_EQ(audio.at("parameters"), 2147483647);
    EXPECT_EQ(audio.at("automatable_parameters"), 65536);
    const ordered_json& lists = audio.at("program_list_names");
    ASSERT_EQ(lists.size(), 64u);
    EXPECT_EQ(lists.at(63).at("id"), 63);
    EXPECT_EQ(lists.at(63).at("programs").size(), 1024u);
    const std::string about = "plugin_probe: class 'Instance Audio' of '" + path + "' claims 2147483647 ";
    std::vector<std::string> expected = {
        about + "audio input buses; only the first 256 are read",
        about + "audio output buses; only the first 256 are read",
        about + "parameters; only the first 65536 are read",
        about + "program lists; only the first 64 are read",
    };
    // Each list that is read gives a message of its own, so 4 + 64 = 68 lines are expected, in the
    // order of reading.
    for (int list = 0; list < 64; ++list)
        expected.push_back(about + "programs in program list " + std::to_string(list) + "; only the first 1024 are read");
    EXPECT_EQ(lines(result.err), expected);
}

TEST(Probe, TheOldClassInfoLeavesWhatItLacksEmpty)
{
    const ordered_json line = line_of(run({fixture("factory_v1")}));
    // Without a class the loop below would check nothing and pass.
    ASSERT_FALSE(line.at("classes").empty());
    for (const auto& described : line.at("classes")) {
        EXPECT_EQ(described.at("version"), "") << described.dump();
        EXPECT_EQ(described.at("sdk_version"), "");
        EXPECT_EQ(described.at("subcategories"), ordered_json::array());
        EXPECT_EQ(described.at("class_flags"), 0);
        EXPECT_EQ(described.at("vendor"), line.at("factory").at("vendor"));  // the class has none
    }
}

// --- Module code that ends the process ---------------------------------------

TEST(Probe, AModuleThatEndsTheThreadEndsTheProbeAsExitDoes)
{
    const std::string path = fixture("instance_initialize_thread_exits");
    const auto result = run({path});
    EXPECT_EQ(result.exit_status, 4);
    // The line is written only after the classes have been read, so a run that ends earlier leaves
    // nothing on stdout, not even a part of a line.
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "plugin_probe: module '" + path + "' ended the process by calling pthread_exit\n");
}

TEST(Probe, AModuleThatExitsEndsTheProbeWithItsStatus)
{
    // The destructor runs in the tear-down of the instance, when its answers are already known.
    // Stdout is empty all the same, which shows that the line is written after the tear-down.
    for (const char* name : {"instance_exit_in_constructor", "instance_exit_in_destructor"}) {
        const std::string path = fixture(name);
        const auto result = run({path});
        EXPECT_EQ(result.exit_status, 4) << name;
        EXPECT_EQ(result.out, "") << name;
        EXPECT_EQ(result.err, "plugin_probe: module '" + path + "' ended the process by calling exit\n");
    }
}

// The module runs inside the probe's own process, so its crash cannot be turned into an
// "audio_error". The caller sees the signal and gets no line.
TEST(Probe, ACrashInInitializeEndsTheWholeProbe)
{
    const auto result = run({fixture("instance_initialize_crashes")});
    EXPECT_EQ(result.signal, SIGSEGV);
    EXPECT_EQ(result.out, "");
}

TEST(Probe, AnInitializeThatNeverReturnsIsEndedByTheCallersTimeLimit)
{
    // The short limit keeps the test quick, because it always runs until the limit is reached.
    const auto result = run({fixture("instance_initialize_hangs")}, 2);
    EXPECT_EQ(result.signal, SIGKILL);
    EXPECT_EQ(result.out, "");
    // Shows that the run got as far as initialize and did not hang in an earlier step.
    EXPECT_EQ(result.err, "fixture: initialize never returns\n");
}

// --- Loading: the scanner's --------------------------------------------------

class LoadedAsTheScannerLoads : public testing::TestWithParam<const char*>
{
};

// Runs both programs on the same module and takes the scanner's result as the expected one, so no
// messages or statuses are written down here.
TEST_P(LoadedAsTheScannerLoads, WithItsLinesAndStatus)
{
    const std::string path = fixture(GetParam());
    const auto probed = run({path});
    const auto scanned = test_support::run_scanner({path});
    // The loader's lines are the same; the exit guard's name their program.
    std::string expected_err = scanned.err;
    // Searching backwards from position 0 can match only at the start, so this tests for a prefix.
    // Only the program's name at the very start is exchanged; lines of the loader begin with a
    // name that both programs share.
    if (const std::string scanner = "plugin_scanner: "; expected_err.rfind(scanner, 0) == 0)
        expected_err.replace(0, scanner.size(), "plugin_probe: ");
    EXPECT_EQ(probed.err, expected_err);
    EXPECT_EQ(probed.exit_status, scanned.exit_status);
    EXPECT_EQ(probed.signal, scanned.signal);
    // An empty array together with a message means that the scanner gave the module up. The probe
    // must then still print a line, with a null factory and no classes. For the other outcomes,
    // such as a crash, stdout is not compared.
    if (scanned.out == "[]\n" && !scanned.err.empty()) {
        ordered_json bare = ordered_json::object();
        bare["path"] = path;
        bare["factory"] = nullptr;
        bare["classes"] = ordered_json::array();
        EXPECT_EQ(probed.out, bare.dump() + "\n");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, LoadedAsTheScannerLoads,
    testing::Values("missing", "no_contents", "no_arch", "text_so", "truncated_so", "fifo_so", "wrong_so_name",
                    "missing_module_entry", "missing_get_plugin_factory", "entry_false", "entry_throws_std",
                    "entry_throws_int", "entry_throws_own", "factory_null", "factory_throws_std",
                    "factory_info_throws", "count_throws", "class_info_throws", "class_info_throws_int",
                    "absurd_count", "entry_exits", "class_info_exits", "exit_exits", "entry_segfault"),
    [](const testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

// The scanner reports only audio classes and the probe reports all of them, so the audio classes
// of the line are matched one by one, in order, with the scanner's entries.
TEST(Probe, ListsEveryClassInFactoryOrderWhateverItsCategory)
{
    const ordered_json line = line_of(run({fixture("categories")}));
    const auto scanned = test_support::run_scanner({fixture("categories")});
    const ordered_json report = ordered_json::parse(scanned.out);
    size_t audio = 0;
    for (const auto& described : line.at("classes")) {
        if (described.at("category") != kVstAudioEffectClass)
            continue;
        // Stops the test when the probe has more audio classes than the scanner, before an entry
        // past the end is read.
        ASSERT_LT(audio, report.size());
        EXPECT_EQ(described.at("name"), report.at(audio).at("name"));
        EXPECT_EQ(described.at("uid"), report.at(audio).at("uid"));
        ++audio;
    }
    // With the check in the loop this gives a match in both directions: no audio class is extra
    // and none is missing.
    EXPECT_EQ(audio, report.size());
    // Makes sure that the fixture has classes of other categories and that the probe lists them.
    EXPECT_GT(line.at("classes").size(), report.size());
}

// --- The command line and the output streams ---------------------------------

TEST(Probe, CommandLineFaults)
{
    const auto no_argument = run({});
    EXPECT_EQ(no_argument.exit_status, 2);
    EXPECT_EQ(no_argument.err, "usage: plugin_probe [options] [--] <path.vst3>\n");
    EXPECT_EQ(no_argument.out, "");

    // The byte 0xff cannot occur in UTF-8. The dot after it ends the hex escape, and the message
    // counts the arguments from 1 without the program's name.
    const auto not_utf8 = run({"\xff.vst3"});
    EXPECT_EQ(not_utf8.exit_status, 101);
    EXPECT_EQ(not_utf8.err, "plugin_probe: argument 1 is not valid UTF-8\n");
}

// The options before the path: what each gives on stdout and stderr, and
// the status. A path is looked at only after the options and "--".
TEST(Probe, Options)
{
    const std::string usage = "usage: plugin_probe [options] [--] <path.vst3>\n";
    const std::string basic = fixture("basic");
    // A uid of the right form: 32 hexadecimal digits, here in lower case, which is accepted as
    // well.
    const std::string uid(32, 'a');
    struct Case
    {
        std::vector<std::string> args;
        int exit_status;
        std::string out_start;  // the start of stdout ("{": a line)
        std::string err;
    };
    // The arguments are taken from left to right: "--help" before "--bogus" still ends with 0,
    // while "--bogus" first is a usage error. The uids refused for "--skip" are too short (4
    // digits), too long (33) and of the right length but with a G in them. Giving "--skip" twice
    // is allowed.
    const std::vector<Case> cases = {
        {{"--version"}, 0, "plugin_probe " PLUGIN_SCANNER_VERSION "\n", ""},
        {{"--help"}, 0, usage + "\nLoads one VST 3 module", ""},
        {{"--help", "--bogus"}, 0, usage, ""},
        {{"--bogus"}, 2, "", usage},
        {{"--bogus", basic}, 2, "", usage},
        {{"-x", basic}, 2, "", usage},
        {{"--skip"}, 2, "", usage},
        {{"--skip", "A0A1", basic}, 2, "", usage},
        {{"--skip", uid + "0", basic}, 2, "", usage},
        {{"--skip", std::string(31, 'A') + "G", basic}, 2, "", usage},
        {{"--skip", uid}, 2, "", usage},
        {{basic, basic}, 2, "", usage},
        {{"--"}, 2, "", usage},
        {{"--", basic, basic}, 2, "", usage},
        {{"--skip", uid, "--skip", uid, basic}, 0, "{\"path\":\"" + basic + "\"", ""},
        {{"--", basic}, 0, "{\"path\":\"" + basic + "\"", ""},
        // After "--", a path that begins with a dash is a path.
        {{"--", "--version"}, 0, "{\"path\":\"--version\",\"factory\":null,\"classes\":[]}\n",
         "vst3_gui_scan_module: skip '--version': --version is not a module directory.\n"},
        {{"--", "-"}, 0, "{\"path\":\"-\",\"factory\":null", "vst3_gui_scan_module: skip '-': - is not a module directory.\n"},
    };
    for (const Case& c : cases) {
        // Adds the arguments of the case to any failure in this round of the loop.
        SCOPED_TRACE(testing::PrintToString(c.args));
        const auto result = run(c.args);
        EXPECT_EQ(result.exit_status, c.exit_status);
        EXPECT_EQ(result.out.substr(0, c.out_start.size()), c.out_start);
        // An empty prefix matches every output, so the check above proves nothing in this case and
        // stdout has to be compared as a whole.
        if (c.out_start.empty()) {
            EXPECT_EQ(result.out, "");
        }
        EXPECT_EQ(result.err, c.err);
    }
}

// A skipped audio class is in the line with its class fields and
// "skipped" for its audio: no instance is made (the module logs none), and
// the other classes are described as without --skip.
TEST(Probe, SkippedClassesKeepTheirFieldsAndNoneOfThemIsInstantiated)
{
    const std::string path = fixture("instance_several");
    // The second uid is given partly in lower case, so this also checks that the case of the
    // digits does not matter.
    const std::vector<std::string> skips = {"--skip", "101112131415161718191A1B1C1D1E1F", "--skip",
                                            "202122232425262728292a2b2c2d2e2f", "--skip",
                                            "303132333435363738393A3B3C3D3E3F"};
    std::vector<std::string> args = skips;
    args.push_back(path);
    const auto result = run(args);
    const ordered_json line = line_of(result);
    // The classes are looked up by position below, so the number has to be right first.
    ASSERT_EQ(line.at("classes").size(), 5u) << result.out;
    // The classes at positions 1 to 3 are the skipped ones, and the one at position 4 is described
    // in full.
    for (std::size_t i = 1; i < 4; ++i) {
        const ordered_json& skipped = line.at("classes").at(i);
        EXPECT_EQ(skipped.at("audio_error"), "skipped");
        EXPECT_FALSE(skipped.contains("audio"));
        EXPECT_EQ(skipped.at("vendor"), "Instance Vendor");
        EXPECT_EQ(skipped.at("subcategories"), ordered_json::array({"Fx"}));
    }
    const ordered_json& good = line.at("classes").at(4);
    EXPECT_EQ(good.at("name"), "Good");
    EXPECT_TRUE(good.contains("audio"));
    EXPECT_FALSE(good.contains("audio_error"));
    EXPECT_EQ(result.err, "");
}

// The line is out before the module is released: an exit function that
// crashes leaves it whole, the same as a module that releases well gives.
TEST(Probe, TheLineIsWrittenBeforeTheModulesExitFunctionRuns)
{
    const auto crashed = run({fixture("instance_exit_segfault")});
    EXPECT_EQ(crashed.signal, SIGSEGV);
    // Taking the last character of an empty string is undefined, so the test stops here when there
    // is no output.
    ASSERT_FALSE(crashed.out.empty());
    EXPECT_EQ(crashed.out.back(), '\n');
    // Parsed directly because line_of expects status 0, which a run ended by a signal does not
    // have.
    const ordered_json line = ordered_json::parse(crashed.out);
    const ordered_json full = line_of(run({fixture("instance_full")}));
    // Only the classes are compared, since the two lines name different paths.
    EXPECT_EQ(line.at("classes"), full.at("classes"));
}

// A line that cannot be written must not look like success to the caller, even though the module
// itself was read without trouble.
TEST(Probe, AFailedWriteOfTheLineEndsWith101)
{
    test_support::ProcessOptions options;
    options.argv = {PLUGIN_PROBE_PATH, fixture("instance_full")};
    // On Linux each write to this device fails with "No space left on device", which is the error
    // text expected below.
    options.stdout_file = "/dev/full";
    const auto result = test_support::run_process(options);
    EXPECT_EQ(result.exit_status, 101);
    // The fixture logs its calls on stderr first, so only the last line is the probe's message.
    EXPECT_EQ(lines(result.err).back(), "plugin_probe: failed to write to stdout: No space left on device");
}

TEST(Probe, ModuleOutputOnStdoutGoesToStderr)
{
    const std::string path = fixture("chatty");
    const auto probed = run({path});
    const auto scanned = test_support::run_scanner({path});
    // Were the module silent, the comparison below would hold without proving anything.
    ASSERT_FALSE(scanned.err.empty());
    EXPECT_EQ(probed.err, scanned.err);
    // Parsing also shows that nothing of the module's text reached stdout, as line_of accepts a
    // single line of JSON only.
    const ordered_json line = line_of(probed);
    EXPECT_EQ(line.at("path"), path);
}

}  // namespace
