// SPDX-License-Identifier: GPL-3.0-or-later
// The probe's line read by plugin_scan_all: the report made from it is the
// scanner's, byte for byte, for every module the scanner reports on.
#include "scan_all/describe/probe_answer.h"

#include "tests/support/process.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace scan_all {
namespace {

namespace fs = std::filesystem;

// Runs the probe on one module and gives back its output without the last byte, taken to be the
// newline that ends the line. A failed run is recorded with EXPECT, not ASSERT, since ASSERT can't
// be used in a function that returns a value; the caller therefore goes on with whatever came out.
// Empty output gives an empty string, which the reader turns down as "not a JSON object".
std::string probe_line(const std::string& module)
{
    test_support::ProcessOptions options;
    options.argv = {PLUGIN_PROBE_PATH, module};
    options.own_process_group = true;
    const auto result = test_support::run_process(options);
    EXPECT_EQ(result.exit_status, 0) << module << "\n" << result.err;
    EXPECT_FALSE(result.out.empty()) << module;
    return result.out.empty() ? std::string() : result.out.substr(0, result.out.size() - 1);
}

// The fixtures that end the probe's process or the scanner's, as the build
// lists them (process_killers.txt, probe_killers.txt).
std::set<std::string> process_enders()
{
    // A set, so a name that stands in both lists counts once. The names are compared with whole
    // file names, so a list has to give them with their .vst3 extension.
    std::set<std::string> names;
    std::stringstream lists(FIXTURE_KILLER_LISTS);
    // The macro holds the paths of the lists joined by colons: "a.txt:b.txt" gives two passes. A
    // path that can't be opened fails the test instead of quietly leaving its fixtures in the run.
    for (std::string list; std::getline(lists, list, ':');) {
        std::ifstream file(list);
        EXPECT_TRUE(file.is_open()) << list;
        for (std::string name; std::getline(file, name);)
            names.insert(name);
    }
    return names;
}

// Runs the scanner and the probe on the same module and compares the two reports as text, so a
// difference in member order, spacing or number format fails as much as a wrong value. The modules
// named by process_enders() are left out, because both runs have to exit with 0 for there to be
// anything to compare.
TEST(ProbeAnswer, GivesTheScannersReportOfEveryModule)
{
    const std::set<std::string> enders = process_enders();
    std::vector<fs::path> modules;
    // A folder that is not there is skipped, so the test also runs on a machine with no installed
    // plugins or no SDK samples. Only the direct entries of each folder are looked at, whether
    // they are files or bundle directories.
    for (const fs::path& folder : {fs::path(FIXTURE_MODULES_DIR), fs::path("/usr/lib/vst3"),
                                   fs::path(SDK_SAMPLES_DIR) / "modules"})
        if (!folder.empty() && fs::is_directory(folder))
            for (const auto& entry : fs::directory_iterator(folder))
                if (entry.path().extension() == ".vst3" && !enders.count(entry.path().filename().string()))
                    modules.push_back(entry.path());
    // Since absent folders are skipped without a word, an empty list would let the loop below pass
    // with nothing compared. At least 51 modules must have been found.
    ASSERT_GT(modules.size(), 50u);
    for (const fs::path& module : modules) {
        // Names the module in each failure below. The ASSERTs end the whole test at the first
        // module that fails them, while a differing report lets the loop go on to the next.
        SCOPED_TRACE(module.string());
        const auto scanned = test_support::run_scanner({module.string()});
        ASSERT_EQ(scanned.exit_status, 0);
        // The probe and the reader must get the same spelling of the path: the line repeats the
        // path it was run with, and the reader refuses a line whose path is not the one it was
        // given.
        const ProbeReading read = read_probe_answer(probe_line(module.string()), module.string());
        ASSERT_TRUE(read.answer.has_value()) << read.problem;
        // The scanner's output ends in a newline that the plugins text doesn't have, so one is
        // added before comparing.
        EXPECT_EQ(read.answer->plugins + "\n", scanned.out);
    }
}

// The answer of the probe of a fixture, which must be usable.
std::optional<ProbeAnswer> answer_for(const std::string& name)
{
    // The name comes without its extension here, unlike the names in the killer lists.
    const std::string module = std::string(FIXTURE_MODULES_DIR) + "/" + name + ".vst3";
    ProbeReading read = read_probe_answer(probe_line(module), module);
    EXPECT_EQ(read.problem, "") << name;
    // The answer is a member of a local, which a return statement doesn't move by itself; without
    // std::move it would be copied.
    return std::move(read.answer);
}

TEST(ProbeAnswer, SaysWhetherAnAudioClassCouldNotBeInstantiated)
{
    EXPECT_FALSE(answer_for("instance_full")->instantiation_failed);
    EXPECT_TRUE(answer_for("instance_no_controller")->instantiation_failed);
    const auto loaded = answer_for("two_audio");
    EXPECT_TRUE(loaded->loaded);
    EXPECT_EQ(loaded->audio_classes, 2u);
    // Not loaded, or its factory threw while it was read: no description to keep.
    for (const char* name : {"entry_false", "factory_throws_std", "factory_refuses_iid"}) {
        // The report of a module that wasn't loaded is still a JSON array, "[]", and not an empty
        // string.
        const auto unloaded = answer_for(name);
        EXPECT_FALSE(unloaded->loaded) << name;
        EXPECT_EQ(unloaded->plugins, "[]") << name;
        EXPECT_EQ(unloaded->audio_classes, 0u) << name;
    }
}

// A line as the probe writes it for module "/m.vst3", with `classes` and
// `after` (members after "classes") in it.
std::string line_with(const std::string& classes, const std::string& after = "")
{
    // Puts the pieces together without any space between tokens, since the reader refuses even
    // JSON's own whitespace there. `after` has to bring its own leading comma, as in
    // `,"compatibility":[...]`, because it follows the closing bracket directly.
    return R"({"path":"/m.vst3","factory":{"vendor":"V","url":"","email":"","flags":{"unicode":true,)"
           R"("classes_discardable":false,"component_non_discardable":false}},"classes":[)"
           + classes + "]" + after + "}";
}

// An audio class; `audio` the member that ends it.
std::string audio_class(const std::string& audio = R"("audio_error":"no")", const std::string& uid = "000102030405060708090A0B0C0D0E0F")
{
    // The two snapshots differ in scale_factor, 1.5 and null, so that both forms are accepted by
    // each valid case built on this class. The uid must be 32 uppercase hex digits; one case
    // passes lowercase letters to see it refused.
    return R"({"uid":")" + uid + R"(","category":"Audio Module Class","name":"N","vendor":"V","version":"1",)"
           R"("sdk_version":"VST 3.7","subcategories":["Fx","Delay"],"class_flags":0,"cardinality":2147483647,)"
           R"("snapshots":[{"scale_factor":1.5,"path":"s.png"},{"scale_factor":null,"path":"t.png"}],)" + audio + "}";
}

// The valid cases also rest on its less usual values: -1 parameters, "infinite" as the tail, a
// null program name, and an event bus that has no arrangement. Other cases search this text for
// snippets to replace, so a change to its wording must be carried over to them.
const std::string kAudio =
    R"("audio":{"buses":{"audio_inputs":[{"name":"In","type":"main","channels":2,"default_active":true,)"
    R"("control_voltage":false,"arrangement":"Stereo"}],"audio_outputs":[],"event_inputs":[{"name":"MIDI",)"
    R"("type":"aux","channels":16,"default_active":false,"control_voltage":true}],"event_outputs":[]},)"
    R"("parameters":-1,"bypass_parameter":false,"program_change_parameter":false,"automatable_parameters":0,)"
    R"("read_only_parameters":0,"hidden_parameters":0,"latency_samples":0,"tail_samples":"infinite",)"
    R"("process_64bit":true,"editor":true,"editor_embeddable":false,"editor_resizable":true,"editor_size":null,)"
    R"("units":0,"program_lists":1,"program_list_names":[{"id":1,"name":"B","programs":["P",null]}],)"
    R"("note_expression":false,"keyswitch":false,"midi_mapping":false})";

// kAudio with `from` replaced by `to`.
std::string audio_with(const std::string& from, const std::string& to)
{
    // Replaces the first match only. Removing `,"control_voltage":true` thus hits the event input,
    // as the audio input before it has false. If `from` is not in the text, find gives npos and
    // replace throws std::out_of_range, so a stale snippet can't pass unnoticed.
    return std::string(kAudio).replace(kAudio.find(from), from.size(), to);
}

// The lists are all alike, with the same id, so that only their number can decide: 64 are
// accepted, 65 are refused. A count of 0 gives "[]".
std::string program_lists(int count)
{
    std::string lists;
    for (int i = 0; i < count; ++i)
        lists += std::string(i ? "," : "") + R"({"id":1,"name":"B","programs":[]})";
    return "[" + lists + "]";
}

// The id has to stay first: the case with a negative id cuts this text at offset 6, just behind
// `{"id":`, and puts another beginning in front of the rest.
const std::string kParameter =
    R"({"id":1,"title":"T","short_title":"","units":"dB","step_count":0,"default":null,"unit_id":-1,)"
    R"("can_automate":true,"read_only":false,"wrap_around":false,"list":false,"hidden":false,)"
    R"("program_change":false,"bypass":false})";

// kAudio with a parameter_list of `parameter`.
std::string with_parameter(const std::string& parameter)
{
    // The snippet includes the brace that closes the audio object, so the replacement adds the
    // list as the last member and closes the object again.
    return audio_with(R"("midi_mapping":false})", R"("midi_mapping":false,"parameter_list":[)" + parameter + "]}");
}

struct LineCase
{
    // Becomes the suffix of the test's name, so it must be unique in the table and hold only
    // letters, digits and underscores.
    std::string name;
    std::string line;
    std::string problem;  // empty: usable
};

// Lets GoogleTest print a case by its name; without it, the parameter would be shown as raw bytes.
std::ostream& operator<<(std::ostream& out, const LineCase& c) { return out << c.name; }

class ProbeLine : public testing::TestWithParam<LineCase>
{
};

// The module path is fixed, so each line needs "/m.vst3" as its path unless the path is what the
// case is about. The problem is compared whole, which ties the table to the exact wording of the
// messages.
TEST_P(ProbeLine, IsCheckedAgainstTheSchema)
{
    const LineCase& c = GetParam();
    const ProbeReading read = read_probe_answer(c.line, "/m.vst3");
    EXPECT_EQ(read.problem, c.problem);
    // An answer and a problem exclude each other: there is an answer exactly when the problem is
    // empty.
    EXPECT_EQ(read.answer.has_value(), c.problem.empty());
    // A line that is not used is given back whole, for its diagnostics.
    EXPECT_EQ(read.answer ? read.answer->description : read.line, c.line);
}

// nested(2) gives "[[]]". The brackets are balanced, so the text is valid JSON and the refusal
// comes from the type of the member that holds it, however deep it goes.
std::string nested(int depth)
{
    return std::string(static_cast<std::size_t>(depth), '[') + std::string(static_cast<std::size_t>(depth), ']');
}

// Most refused lines are a valid one with a single change, so the expected problem points at that
// change. Order matters to the reader: with "factory" first, 'path' is reported as missing, while
// a second "path" after the first is reported as unknown or out of its order. Whitespace is
// refused between tokens but accepted inside a string, even behind an escaped quote.
INSTANTIATE_TEST_SUITE_P(
    Table, ProbeLine,
    testing::Values(
        LineCase{"not_loaded", R"({"path":"/m.vst3","factory":null,"classes":[]})", ""},
        LineCase{"audio_error", line_with(audio_class()), ""},
        LineCase{"audio", line_with(audio_class(kAudio)), ""},
        LineCase{"compatibility", line_with("", R"(,"compatibility":[{"new":"000102030405060708090A0B0C0D0E0F","old":[]}])"), ""},
        LineCase{"nothing", "", "not a JSON object"},
        LineCase{"an_array", "[]", "not a JSON object"},
        LineCase{"byte_order_mark", "ï»¿{}", "not a JSON object"},
        LineCase{"nul", std::string(R"({"path":"/m.vst3","factory":null,"classes":[]})") + '\0', "not a JSON object"},
        LineCase{"cut_short", R"({"path":"/m.vst3","factory":null,"classes":[)", "not JSON"},
        LineCase{"two_values", R"({"path":"/m.vst3","factory":null,"classes":[]}{})", "not JSON"},
        LineCase{"carriage_return", "{\"path\":\"/m.vst3\",\r\"factory\":null,\"classes\":[]}", "bytes between the tokens"},
        LineCase{"space", R"({"path":"/m.vst3","factory":null,"classes":[] })", "bytes between the tokens"},
        LineCase{"space_in_a_string_is_text", R"({"path":"/m.vst3","factory":null,"classes":[],"compatibility_error":" \" x"})", ""},
        LineCase{"another_path", R"({"path":"/other.vst3","factory":null,"classes":[]})", "its path is not the module's"},
        LineCase{"path_missing", R"({"factory":null,"classes":[]})", "member 'path' missing"},
        LineCase{"classes_missing", R"({"path":"/m.vst3","factory":null})", "member 'classes' missing"},
        LineCase{"unknown_member", R"({"path":"/m.vst3","factory":null,"classes":[],"extra":1})",
                 "member 'extra' unknown, or out of its order"},
        LineCase{"out_of_order", R"({"factory":null,"path":"/m.vst3","classes":[]})", "member 'path' missing"},
        LineCase{"given_twice", R"({"path":"/m.vst3","path":"/m.vst3","factory":null,"classes":[]})",
                 "member 'path' unknown, or out of its order"},
        LineCase{"both_compatibility_members",
                 R"({"path":"/m.vst3","factory":null,"classes":[],"compatibility":[],"compatibility_error":"x"})",
                 "member 'compatibility_error' with one that excludes it"},
        LineCase{"both_audio_members", line_with(audio_class(kAudio + R"(,"audio_error":"x")")),
                 "member 'audio_error' with one that excludes it"},
        LineCase{"path_a_number", R"({"path":1,"factory":null,"classes":[]})", "'path' not of its type"},
        LineCase{"factory_a_string", R"({"path":"/m.vst3","factory":"x","classes":[]})", "'factory' not of its type"},
        LineCase{"uid_lowercase", line_with(audio_class(R"("audio_error":"no")", "000102030405060708090a0b0c0d0e0f")),
                 "'uid' not of its type"},
        LineCase{"class_flags_negative",
                 line_with(R"({"uid":"000102030405060708090A0B0C0D0E0F","category":"C","name":"N","vendor":"V","version":"","sdk_version":"","subcategories":[],"class_flags":-1})"),
                 "'class_flags' not of its type"},
        LineCase{"parameters_a_fraction", line_with(audio_class(std::string(kAudio).replace(kAudio.find("-1"), 2, "1.5"))),
                 "'parameters' not of its type"},
        LineCase{"tail_a_word", line_with(audio_class(std::string(kAudio).replace(kAudio.find("\"infinite\""), 10, "\"long\""))),
                 "'tail_samples' not of its type"},
        LineCase{"bus_type", line_with(audio_class(std::string(kAudio).replace(kAudio.find("\"main\""), 6, "\"side\""))),
                 "'type' not of its type"},
        LineCase{"subcategory_a_number", line_with(audio_class(R"("audio_error":"no")").replace(
                                             audio_class().find("[\"Fx\""), 5, "[1")),
                 "'subcategories' not of its type"},
        LineCase{"more_than_256_buses",
                 line_with(audio_class(std::string(kAudio).replace(
                     kAudio.find("\"audio_outputs\":[]"), 18,
                     "\"audio_outputs\":[" + [] {
                         std::string buses;
                         // Counts from 0 to 256, which makes 257 buses, one more than the limit.
                         // Each is valid by itself, with null as its arrangement, so the number
                         // alone is at fault.
                         for (int i = 0; i < 257; ++i)
                             buses += std::string(i ? "," : "") + R"({"name":"","type":"aux","channels":1,"default_active":true,"control_voltage":false,"arrangement":null})";
                         return buses;
                     }() + "]"))),
                 "'audio_outputs' has more than 256 elements"},
        LineCase{"parameter_list", line_with(audio_class(with_parameter(kParameter))), ""},
        LineCase{"parameter_id_negative", line_with(audio_class(with_parameter(R"({"id":-1)" + kParameter.substr(6)))),
                 "'id' not of its type"},
        LineCase{"control_voltage_missing", line_with(audio_class(audio_with(R"(,"control_voltage":true)", ""))),
                 "member 'control_voltage' missing"},
        LineCase{"editor_size_a_number", line_with(audio_class(audio_with(R"("editor_size":null)", R"("editor_size":1)"))),
                 "'editor_size' not of its type"},
        LineCase{"program_name_a_number", line_with(audio_class(audio_with(R"(["P",null])", R"(["P",1])"))),
                 "'programs' not of its type"},
        LineCase{"64_program_lists", line_with(audio_class(audio_with(R"([{"id":1,"name":"B","programs":["P",null]}])", program_lists(64)))), ""},
        LineCase{"more_than_64_program_lists", line_with(audio_class(audio_with(R"([{"id":1,"name":"B","programs":["P",null]}])", program_lists(65)))),
                 "'program_list_names' has more than 64 elements"},
        LineCase{"nested_3000_deep", R"({"path":"/m.vst3","factory":null,"classes":[],"compatibility":)" + nested(3000) + "}",
                 "'compatibility' not of its type"},
        LineCase{"nested_deep_in_a_member", R"({"path":"/m.vst3","factory":null,"classes":[],"compatibility":[{"new":)" + nested(3000) + "}]}",
                 "'new' not of its type"}),
    [](const testing::TestParamInfo<LineCase>& info) { return info.param.name; });

}  // namespace
}  // namespace scan_all
