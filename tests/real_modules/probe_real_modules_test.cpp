// SPDX-License-Identifier: GPL-3.0-or-later
// plugin_probe on modules built elsewhere: every class as the SDK's
// moduleinfotool reads it, the SDK samples' buses as their sources declare
// them, and zam-plugins' buses as Ardour's VST 3 scanner counts them.
#include "tests/real_modules/module_info.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

#include "pluginterfaces/vst/ivstaudioprocessor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using real_modules::read_module_info;

// Set by the build. An empty path, or one where nothing exists, makes the test that needs the tool
// skip instead of fail.
const std::string moduleinfotool = MODULEINFOTOOL_PATH;
const fs::path sdk_modules_dir = fs::path(SDK_SAMPLES_DIR) / "modules";
const fs::path system_modules_dir = "/usr/lib/vst3";
// Bundle names without their `.vst3` extension, which the users of this list append. Its length
// also serves as the count that the module list must exceed to prove that SDK samples were found.
const char* const kZamPlugins[] = {"ZaMaximX2", "ZaMultiComp", "ZaMultiCompX2", "ZamAutoSat", "ZamComp",
                                   "ZamCompX2", "ZamDelay", "ZamDynamicEQ", "ZamEQ2", "ZamGEQ31", "ZamGate",
                                   "ZamGateX2", "ZamGrains", "ZamHeadX2", "ZamPhono", "ZamTube", "ZamVerb"};

// Runs the probe on one bundle and parses what it prints. A failed run is recorded as a test
// failure and gives an empty object, so callers must check for a key, or accept that `at` throws,
// before they go on.
json probe(const fs::path& bundle, bool parameters = false)
{
    test_support::ProcessOptions options;
    options.argv = {PLUGIN_PROBE_PATH};
    if (parameters)
        options.argv.push_back("--parameters");
    options.argv.push_back(bundle.string());
    options.own_process_group = true;
    const auto result = test_support::run_process(options);
    EXPECT_EQ(result.exit_status, 0) << bundle << "\n" << result.err;
    EXPECT_EQ(result.signal, 0) << bundle;
    // EXPECT_EQ records a failure but does not leave the function, so this return is what keeps
    // the output of a failed run away from the parser.
    if (result.exit_status != 0)
        return json::object();
    return json::parse(result.out);
}

// Lists the `.vst3` entries of the samples folder. A folder that does not exist gives an empty
// list, which the callers take to mean that the samples were not built.
std::vector<fs::path> sdk_sample_bundles()
{
    std::vector<fs::path> bundles;
    if (fs::is_directory(sdk_modules_dir))
        for (const auto& entry : fs::directory_iterator(sdk_modules_dir))
            if (entry.path().extension() == ".vst3")
                bundles.push_back(entry.path());
    // A directory iterator promises no order; sorting makes the modules run in the same order each
    // time.
    std::sort(bundles.begin(), bundles.end());
    return bundles;
}

// The zam-plugins paths are added without looking whether they exist, so a plugin that is not
// installed shows up as a failure in the test and not as a shorter list.
std::vector<fs::path> every_real_module()
{
    std::vector<fs::path> bundles = sdk_sample_bundles();
    for (const char* name : kZamPlugins)
        bundles.push_back(system_modules_dir / (std::string(name) + ".vst3"));
    return bundles;
}

// What the probe must say of one class that moduleinfotool lists.
json expected_class(const json& declared, const std::string& factory_vendor)
{
    json expected = json::object();
    expected["uid"] = declared.at("CID");
    expected["category"] = declared.at("Category");
    expected["name"] = declared.at("Name");
    const std::string vendor = declared.at("Vendor");
    // The probe is expected to have filled in the factory's vendor already where the class leaves
    // its own empty.
    expected["vendor"] = vendor.empty() ? factory_vendor : vendor;
    expected["version"] = declared.at("Version");
    expected["sdk_version"] = declared.at("SDKVersion");
    // The one key that may be absent from the tool's description; the probe must then still print
    // an empty array.
    expected["subcategories"] = declared.value("Sub Categories", json::array());
    expected["class_flags"] = declared.at("Class Flags");
    expected["cardinality"] = declared.at("Cardinality");
    // Set before the loop so that a class without snapshots expects `[]` and not a missing key,
    // which would compare as different.
    expected["snapshots"] = json::array();
    for (const auto& snapshot : declared.at("Snapshots"))
        expected["snapshots"].push_back({{"scale_factor", snapshot.at("Scale Factor")}, {"path", snapshot.at("Path")}});
    return expected;
}

// Compares the probe with moduleinfotool module by module, and class by class at the same index,
// so the order of the classes is checked as well as their contents. The samples and zam-plugins
// are both required once the tool is there: their absence fails the test, while a missing tool
// only skips it.
TEST(ProbeRealModules, EveryClassIsAsModuleinfotoolReadsIt)
{
    if (moduleinfotool.empty() || !fs::exists(moduleinfotool))
        GTEST_SKIP() << "no moduleinfotool: build the SDK samples (scripts/build-sdk-samples.sh) and configure "
                        "with -DSDK_SAMPLES_DIR";
    const auto bundles = every_real_module();
    // The 17 zam-plugins are in the list whether installed or not, so only a size of 18 or more
    // shows that at least one SDK sample was found.
    ASSERT_GT(bundles.size(), std::size(kZamPlugins)) << "no SDK samples in " << sdk_modules_dir;
    for (const fs::path& bundle : bundles) {
        SCOPED_TRACE(bundle.string());
        ASSERT_TRUE(fs::is_directory(bundle)) << "install zam-plugins (scripts/setup.sh --tests)";
        const json declared = read_module_info(moduleinfotool, bundle.string()).document;
        const json line = probe(bundle);
        // A failed probe returned an empty object; stopping here gives a readable message instead
        // of an exception from `at` below.
        ASSERT_TRUE(line.contains("classes")) << line.dump();

        const json& factory = declared.at("Factory Info");
        // The whole object is compared, so a key that the probe adds to or drops from the factory
        // fails the test too.
        EXPECT_EQ(line.at("factory"), json({{"vendor", factory.at("Vendor")},
                                            {"url", factory.at("URL")},
                                            {"email", factory.at("E-Mail")},
                                            {"flags",
                                             {{"unicode", factory.at("Flags").at("Unicode")},
                                              {"classes_discardable", factory.at("Flags").at("Classes Discardable")},
                                              {"component_non_discardable",
                                               factory.at("Flags").at("Component Non Discardable")}}}}));
        const json& classes = declared.at("Classes");
        // The loop indexes both lists with the same `i`, so unequal sizes have to end the test
        // first.
        ASSERT_EQ(line.at("classes").size(), classes.size());
        for (size_t i = 0; i < classes.size(); ++i) {
            // A copy, because the "audio" entry is taken out of it before the comparison.
            json probed = line.at("classes").at(i);
            const bool audio = probed.at("category") == kVstAudioEffectClass;
            // Every audio class of these modules can be instantiated.
            EXPECT_EQ(probed.contains("audio"), audio) << probed.dump();
            EXPECT_FALSE(probed.contains("audio_error")) << probed.dump();
            // moduleinfotool says nothing about buses or parameters, so this part has no
            // counterpart in the expected class. What remains must match exactly, with no key left
            // over. Erasing a key that is absent, as for a class that is not audio, does nothing.
            probed.erase("audio");
            EXPECT_EQ(probed, expected_class(classes.at(i), factory.at("Vendor")));
        }
        EXPECT_FALSE(line.contains("compatibility"));
    }
}

// --- Buses as the SDK samples' sources declare them --------------------------

json bus(const char* name, const char* type, int channels, bool default_active, const char* arrangement = nullptr)
{
    // No sample declares a control-voltage bus.
    json described = {{"name", name},
                      {"type", type},
                      {"channels", channels},
                      {"default_active", default_active},
                      {"control_voltage", false}};
    // Without an arrangement the key is left out altogether, not set to null, because the
    // comparison with the probe's buses is exact.
    if (arrangement)
        described["arrangement"] = arrangement;
    return described;
}

json stereo_main(const char* name) { return bus(name, "main", 2, true, "Stereo"); }
// Event buses carry no arrangement, so the key is absent from what this returns.
json event_main(const char* name, int channels = 1) { return bus(name, "main", channels, true); }

// One row of the table below: where to find a class and what its sources say of it.
struct Declared
{
    // The name of the bundle without `.vst3`. Several rows may share it, and the bundle is then
    // probed once for all of them.
    const char* bundle;
    const char* class_name;
    json buses;
    // The expected number of parameters; where it is empty the count is not checked.
    std::optional<int> parameters;
};

std::vector<Declared> declared_by_sources()
{
    // addAudioInput (..., kAux, 0) makes a bus that is not active by default;
    // the others are.
    json host_checker_inputs = {stereo_main("Audio Input"), bus("Aux Input 1", "aux", 2, false, "Stereo")};
    // Adds the mono inputs 2 to 10, nine of them, to the two stereo ones above, which makes eleven
    // audio inputs. The temporary string behind `c_str()` lives until the end of the statement,
    // and the JSON value has copied the text by then.
    for (int i = 2; i <= 10; ++i)
        host_checker_inputs.push_back(bus(("Aux Input " + std::to_string(i)).c_str(), "aux", 1, false, "Mono"));
    // Shared by the four mda rows, which differ only in the class name.
    const json instrument = {{"audio_inputs", json::array()},
                             {"audio_outputs", {stereo_main("Stereo Out")}},
                             {"event_inputs", {event_main("MIDI in")}},
                             {"event_outputs", json::array()}};
    return {
        // again.cpp: stereo in and out, one event input; the controller adds
        // gain, VuPPM and bypass.
        {"again", "AGain VST3",
         {{"audio_inputs", {stereo_main("Stereo In")}},
          {"audio_outputs", {stereo_main("Stereo Out")}},
          {"event_inputs", {event_main("Event In")}},
          {"event_outputs", json::array()}},
         3},
        // againsidechain.cpp: AGain's buses and a mono aux input.
        {"again", "AGain SideChain VST3",
         {{"audio_inputs", {stereo_main("Stereo In"), bus("Mono Aux In", "aux", 1, false, "Mono")}},
          {"audio_outputs", {stereo_main("Stereo Out")}},
          {"event_inputs", {event_main("Event In")}},
          {"event_outputs", json::array()}},
         3},
        // hostcheckerprocessor.cpp, outside an AAX wrapper.
        {"hostchecker", "VST3 Host Checker",
         {{"audio_inputs", host_checker_inputs},
          {"audio_outputs", {stereo_main("Audio Output")}},
          {"event_inputs", {event_main("Event Input 1"), event_main("Event Input 2")}},
          {"event_outputs", {event_main("Event Output 1"), event_main("Event Output 2")}}},
         std::nullopt},
        // note_expression_synth_processor.cpp
        {"noteexpressionsynth", "Note Expression Synth",
         {{"audio_inputs", json::array()},
          {"audio_outputs", {stereo_main("Audio Output")}},
          {"event_inputs", {event_main("Event Input")}},
          {"event_outputs", json::array()}},
         std::nullopt},
        // pitchnames.cpp, MULTI_CHANNEL_SCENARIO: two channels on the event input.
        {"pitchnames", "PitchNames",
         {{"audio_inputs", json::array()},
          {"audio_outputs", {stereo_main("Audio Output")}},
          {"event_inputs", {event_main("Event Input", 2)}},
          {"event_outputs", json::array()}},
         std::nullopt},
        // The mda instruments: MIDI in, stereo out.
        {"mda-vst3", "mda DX10", instrument, std::nullopt},
        {"mda-vst3", "mda JX10", instrument, std::nullopt},
        {"mda-vst3", "mda Piano", instrument, std::nullopt},
        {"mda-vst3", "mda EPiano", instrument, std::nullopt},
    };
}

// Looks up each row's class by name in the probe's output and compares its buses exactly, order
// included. Bundles that were not built are collected and reported at the end, so the samples that
// do exist are still checked.
TEST(ProbeRealModules, SdkSamplesHaveTheBusesTheirSourcesDeclare)
{
    if (sdk_sample_bundles().empty())
        GTEST_SKIP() << "no SDK samples in " << sdk_modules_dir << " (scripts/build-sdk-samples.sh)";
    // The probe's output by bundle name, so that a bundle with several rows, such as `again` with
    // two or `mda-vst3` with four, is loaded only once. The keys are strings and not pointers, so
    // equal names from different rows meet in one entry.
    std::map<std::string, json> lines;
    std::vector<std::string> missing;
    for (const Declared& declared : declared_by_sources()) {
        SCOPED_TRACE(std::string(declared.bundle) + ": " + declared.class_name);
        const fs::path bundle = sdk_modules_dir / (std::string(declared.bundle) + ".vst3");
        if (!fs::is_directory(bundle)) {
            missing.push_back(bundle.filename().string());
            continue;
        }
        if (!lines.count(declared.bundle))
            lines[declared.bundle] = probe(bundle);
        const json& classes = lines[declared.bundle].at("classes");
        const auto found = std::find_if(classes.begin(), classes.end(),
                                        [&](const json& described) { return described.at("name") == declared.class_name; });
        // Must be fatal, since `found` is dereferenced next and the end iterator cannot be.
        ASSERT_NE(found, classes.end());
        ASSERT_TRUE(found->contains("audio")) << found->dump();
        EXPECT_EQ(found->at("audio").at("buses"), declared.buses);
        // Tests whether a count was declared, not whether it is zero: a declared 0 would be
        // compared as well.
        if (declared.parameters) {
            EXPECT_EQ(found->at("audio").at("parameters"), *declared.parameters);
        }
    }
    // The samples with editors need VSTGUI, which scripts/build-sdk-samples.sh
    // builds them with; an older build of the samples lacks them.
    if (!missing.empty()) {
        // Skipping this late does not hide anything: GoogleTest still reports a test as failed if
        // an expectation failed before the skip.
        std::string names;
        for (const std::string& name : missing)
            names += " " + name;
        GTEST_SKIP() << "checked the samples there are; missing (build the samples again with "
                        "scripts/build-sdk-samples.sh):" << names;
    }
}

// The audio object of the class `name` of the SDK sample `bundle`; null,
// and the test skipped, where the samples were not built.
json sample_audio(const char* bundle, const char* name, bool parameters = false)
{
    const fs::path path = sdk_modules_dir / (std::string(bundle) + ".vst3");
    // Null tells the caller to skip; the caller does this itself, because GTEST_SKIP only returns
    // from the function it stands in.
    if (!fs::is_directory(path))
        return nullptr;
    const json line = probe(path, parameters);
    // The default covers the empty object of a failed probe: the loop then runs zero times and the
    // failure below is added, where `at` would have thrown.
    for (const json& described : line.value("classes", json::array()))
        if (described.at("name") == name && described.contains("audio"))
            return described.at("audio");
    // The bundle is there but the class is not, which is an error and not a reason to skip. The
    // caller sees null here too and skips, but the failure recorded here still decides the result.
    ADD_FAILURE() << "no audio class '" << name << "' in " << line.dump();
    return nullptr;
}

// --- Program lists as the program-change samples' sources make them -----------

json numbered(const std::string& stem, int count)
{
    // Counting starts at 1 and the stem brings its own space: `numbered("Prog ", 3)` gives "Prog
    // 1", "Prog 2", "Prog 3".
    json names = json::array();
    for (int i = 1; i <= count; ++i)
        names.push_back(stem + std::to_string(i));
    return names;
}

// Checks the number of program lists and then their full contents, for a class with a single list
// and for one with a list per slot.
TEST(ProbeRealModules, ProgramChangeSamplesHaveTheProgramListsTheirSourcesMake)
{
    // programchange/source/plugcontroller.cpp: one list "Bank" of kNumProgs
    // (100) programs "Prog N", with the id kProgramId (1).
    const json single = sample_audio("programchange", "Test Program Change");
    // multiple_programchanges: kNumSlots (16) lists "Bank N" of kNumProgs
    // (128) programs, ids kProgramStartId (1) onwards.
    const json multiple = sample_audio("multiple-program-changes", "Test Multiple Program Changes");
    // Either sample missing skips the whole test, so the one that was built is not compared on its
    // own.
    if (single.is_null() || multiple.is_null())
        GTEST_SKIP() << "no program-change samples in " << sdk_modules_dir << " (scripts/build-sdk-samples.sh)";
    EXPECT_EQ(single.at("program_lists"), 1);
    EXPECT_EQ(single.at("program_list_names"),
              json::array({{{"id", 1}, {"name", "Bank"}, {"programs", numbered("Prog ", 100)}}}));
    json lists = json::array();
    // The slot number is both the id and the suffix of the name, since both start at 1: slot 3 has
    // the id 3 and the name "Bank 3".
    for (int slot = 1; slot <= 16; ++slot)
        lists.push_back({{"id", slot}, {"name", "Bank " + std::to_string(slot)}, {"programs", numbered("Prog ", 128)}});
    EXPECT_EQ(multiple.at("program_lists"), 16);
    EXPECT_EQ(multiple.at("program_list_names"), lists);
}

// --- The note-expression synth's parameters as its source declares them --------

struct DeclaredParameter
{
    // Rows are matched with the probe's list by position, and the title then confirms that the
    // right parameter stands there.
    const char* title;
    int id;  // its place in note_expression_synth_controller.h's enum
    const char* units;
    // The number of steps between values, so one less than the number of values: 0 is continuous,
    // 1 is a switch, and the 2 of "Filter Type" stands for three strings.
    int step_count;
    double default_value;  // normalised: (default - min) / (max - min)
    bool can_automate;
    bool read_only;
    bool list;
};

// Runs one table of parameters against two classes, the synth without and with a UI, then compares
// what each says of its editor. The table's order matters, as it is the order in which the probe
// must list the parameters.
TEST(ProbeRealModules, NoteExpressionSynthHasTheParametersItsSourceDeclares)
{
    // note_expression_synth_controller.cpp's initialize, in its order; the
    // class with a UI adds "MIDI Learn" (note_expression_synth_ui.cpp).
    const DeclaredParameter declared[] = {
        {"Master Volume", 10, "%", 0, 0.8, true, false, false},
        {"Master Tuning", 11, "cent", 0, 0.5, true, false, false},
        {"Velocity To Level", 12, "%", 0, 0.3, true, false, false},
        {"Release Time", 0, "sec", 0, (0.025 - 0.005) / (5.0 - 0.005), true, false, false},
        {"Noise Volume", 1, "%", 0, 0, true, false, false},
        {"Sinus Volume", 2, "%", 0, 0.8, true, false, false},
        {"Triangle Volume", 3, "%", 0, 0.2, true, false, false},
        {"Square Volume", 16, "%", 0, 0.8, true, false, false},
        {"Sinus Detune", 4, "cent", 0, 0.5, true, false, false},
        {"Triangle Slop", 6, "%", 0, 0.5, true, false, false},
        {"Filter Type", 7, "", 2, 0, true, false, true},  // three strings
        {"Filter Frequency", 8, "", 0, 0.75, true, false, false},
        {"Frequency Mod Depth", 13, "%", 0, 0.6, true, false, false},
        {"Filter Q", 9, "", 0, 0.2, true, false, false},
        {"Bypass SNA", 5, "", 1, 0, true, false, false},
        {"Active Voices", 15, "", 64, 0, false, true, false},  // 0 to MAX_VOICES
        {"Tuning Range", 14, "", 1, 0, false, false, true},
        {"MIDI Learn", 17, "", 1, 0, true, false, false},
    };
    const json plain = sample_audio("noteexpressionsynth", "Note Expression Synth", true);
    const json with_ui = sample_audio("noteexpressionsynth", "Note Expression Synth With UI", true);
    if (plain.is_null() || with_ui.is_null())
        GTEST_SKIP() << "no note-expression synth in " << sdk_modules_dir << " (scripts/build-sdk-samples.sh)";
    // The table has 18 rows and the plain class uses the first 17, so "MIDI Learn", which only the
    // class with a UI has, must stay last. A parameter added to both classes goes before it, and
    // both counts change.
    for (const auto& [audio, count] : {std::pair{plain, 17}, std::pair{with_ui, 18}}) {
        const json& list = audio.at("parameter_list");
        // Fatal, so that a list of another length ends the test here instead of throwing from `at`
        // or comparing shifted rows.
        ASSERT_EQ(list.size(), static_cast<size_t>(count)) << list.dump();
        EXPECT_EQ(audio.at("parameters"), count);
        // This one is "Active Voices", the only row marked read-only.
        EXPECT_EQ(audio.at("read_only_parameters"), 1);
        EXPECT_EQ(audio.at("hidden_parameters"), 0);
        for (int i = 0; i < count; ++i) {
            const DeclaredParameter& expected = declared[i];
            const json& found = list.at(i);
            SCOPED_TRACE(expected.title);
            EXPECT_EQ(found.at("title"), expected.title);
            EXPECT_EQ(found.at("short_title"), "");
            EXPECT_EQ(found.at("id"), expected.id);
            EXPECT_EQ(found.at("units"), expected.units);
            EXPECT_EQ(found.at("step_count"), expected.step_count);
            // Compared with a tolerance because the defaults are computed: "Release Time" is 0.02
            // / 4.995, about 0.004004, which two calculations need not round alike.
            EXPECT_NEAR(found.at("default").get<double>(), expected.default_value, 1e-9);
            EXPECT_EQ(found.at("unit_id"), 0);
            EXPECT_EQ(found.at("can_automate"), expected.can_automate);
            EXPECT_EQ(found.at("read_only"), expected.read_only);
            EXPECT_EQ(found.at("list"), expected.list);
            // No row of the table expects any of these flags. That includes "Bypass SNA", whose
            // title has the word but which must not be reported as the plugin's bypass parameter.
            for (const char* flag : {"wrap_around", "hidden", "program_change", "bypass"})
                EXPECT_EQ(found.at(flag), false) << flag;
        }
    }
    // Only the class with a UI makes a view: VSTGUI's, which embeds in an
    // X11 window, of the size of resource/note_expression_synth.uidesc's
    // "Editor" template.
    EXPECT_EQ(plain.at("editor"), false);
    // The key must be present and hold JSON null; if it were left out, `at` would throw.
    EXPECT_EQ(plain.at("editor_size"), nullptr);
    EXPECT_EQ(with_ui.at("editor_embeddable"), true);
    EXPECT_EQ(with_ui.at("editor_size"), json({{"width", 380}, {"height", 420}}));
}

// --- zam-plugins' buses as Ardour's VST 3 scanner counts them ----------------

std::optional<fs::path> ardour_scanner()
{
    // Tried in this order, so the scanner of Ardour 8 is used where both are installed. With
    // neither, the empty result makes the test skip.
    for (const char* folder : {"/usr/lib/ardour8", "/usr/lib/ardour7"})
        if (fs::exists(fs::path(folder) / "ardour-vst3-scanner"))
            return fs::path(folder) / "ardour-vst3-scanner";
    return std::nullopt;
}

// The counts Ardour keeps for the one class of `bundle`: the attributes
// n_inputs, n_aux_inputs and so on of its cache file.
std::map<std::string, int> ardour_counts(const fs::path& scanner, const fs::path& bundle)
{
    // The scanner gets a home of its own, so the cache files collected below come from this run
    // and not from the user's Ardour.
    const test_support::TempDir home("probe_ardour_home.");
    test_support::ProcessOptions options;
    options.argv = {scanner.string(), "-q", "-f", bundle.string()};
    // The child's environment starts as a copy of this process's, and only the two variables below
    // are replaced. `LD_LIBRARY_PATH` points to the scanner's own folder, so the loader searches
    // there for shared libraries.
    options.env = test_support::current_environment();
    (*options.env)["HOME"] = home.path().string();
    (*options.env)["LD_LIBRARY_PATH"] = scanner.parent_path().string();
    options.own_process_group = true;
    const auto result = test_support::run_process(options);
    EXPECT_EQ(result.exit_status, 0) << result.err;
    std::map<std::string, int> counts;
    // The search goes through all subfolders, so it does not depend on where under the home the
    // scanner puts its cache.
    for (const auto& entry : fs::recursive_directory_iterator(home.path())) {
        if (entry.path().extension() != ".v3i")
            continue;
        std::ifstream file(entry.path());
        std::stringstream text;
        text << file.rdbuf();
        const std::string xml = text.str();
        // Turns `n_aux_inputs="1"` into the name `n_aux_inputs` and the value 1. The pattern
        // itself contains `)"`, which would end a plain raw string, hence the `re` delimiter.
        const std::regex attribute(R"re((n_[a-z_]+)="([0-9]+)")re");
        for (auto match = std::sregex_iterator(xml.begin(), xml.end(), attribute); match != std::sregex_iterator();
             ++match)
            counts[(*match)[1]] = std::stoi((*match)[2]);
    }
    // Empty when no cache file was written or none held such an attribute; the caller treats both
    // as a failure.
    return counts;
}

// Adds up channels, not buses: a stereo and a mono bus of the same type give 3. With no bus of
// that type the sum is 0, which is also what the comparison expects then.
int channels_of(const json& buses, const char* type)
{
    int channels = 0;
    for (const auto& described : buses)
        if (described.at("type") == type)
            channels += described.at("channels").get<int>();
    return channels;
}

// Has Ardour's scanner and the probe each load the same bundle, reduces the probe's buses to the
// scanner's counts and compares the two. Only a missing scanner skips the test; a plugin that is
// not installed fails it.
TEST(ProbeRealModules, ZamPluginsHaveTheBusesArdoursScannerCounts)
{
    const auto scanner = ardour_scanner();
    if (!scanner)
        GTEST_SKIP() << "no ardour-vst3-scanner: install ardour (scripts/setup.sh --tests)";
    for (const char* name : kZamPlugins) {
        SCOPED_TRACE(name);
        const fs::path bundle = system_modules_dir / (std::string(name) + ".vst3");
        const std::map<std::string, int> counted = ardour_counts(*scanner, bundle);
        // Ends the test before the comparison, whose difference would say less than this message
        // about a scan that produced nothing.
        ASSERT_FALSE(counted.empty()) << "Ardour's scanner left no cache file";
        const json line = probe(bundle);
        // Only the first class is looked at, in line with the one class per bundle that the
        // scanner's counts are read for.
        const json& buses = line.at("classes").at(0).at("audio").at("buses");
        // Ardour counts the channels of main and of aux buses, and whether
        // there are event buses at all.
        const std::map<std::string, int> probed = {
            {"n_inputs", channels_of(buses.at("audio_inputs"), "main")},
            {"n_aux_inputs", channels_of(buses.at("audio_inputs"), "aux")},
            {"n_outputs", channels_of(buses.at("audio_outputs"), "main")},
            {"n_aux_outputs", channels_of(buses.at("audio_outputs"), "aux")},
            {"n_midi_inputs", buses.at("event_inputs").empty() ? 0 : 1},
            {"n_midi_outputs", buses.at("event_outputs").empty() ? 0 : 1},
        };
        // Both maps must have the same keys as well as the same values, so an `n_` count that the
        // scanner writes and the map above lacks fails the test.
        EXPECT_EQ(probed, counted);
    }
}

}  // namespace
