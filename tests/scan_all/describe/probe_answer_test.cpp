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

std::string probe_line(const std::string& module)
{
    // The child runs the probe on one module and its standard output is taken whole. The argument
    // list has no shell in between, so a module path with spaces stays one argument.
    test_support::ProcessOptions options;
    options.argv = {PLUGIN_PROBE_PATH, module};
    options.own_process_group = true;
    const auto result = test_support::run_process(options);
    // These are EXPECT checks because an ASSERT cannot be used in a function that returns a value.
    // A failed probe is recorded here and the caller still gets a string.
    EXPECT_EQ(result.exit_status, 0) << module << "\n" << result.err;
    EXPECT_FALSE(result.out.empty()) << module;
    // Cuts the newline that ends the probe's line, since read_probe_answer refuses a line with one
    // after it. Empty output stays empty.
    return result.out.empty() ? std::string() : result.out.substr(0, result.out.size() - 1);
}

// The fixtures that end the probe's process or the scanner's, as the build
// lists them (process_killers.txt, probe_killers.txt).
std::set<std::string> process_enders()
{
    std::set<std::string> names;
    std::stringstream lists(FIXTURE_KILLER_LISTS);
    // The macro holds file paths joined by colons, and each file holds one name per line. A name
    // found in both files is kept once.
    for (std::string list; std::getline(lists, list, ':');) {
        std::ifstream file(list);
        EXPECT_TRUE(file.is_open()) << list;
        for (std::string name; std::getline(file, name);)
            names.insert(name);
    }
    return names;
}

TEST(ProbeAnswer, GivesTheScannersReportOfEveryModule)
{
    const std::set<std::string> enders = process_enders();
    std::vector<fs::path> modules;
    // A folder that does not exist is passed over.
    for (const fs::path& folder : {fs::path(FIXTURE_MODULES_DIR), fs::path("/usr/lib/vst3"),
                                   fs::path(SDK_SAMPLES_DIR) / "modules"})
        if (!folder.empty() && fs::is_directory(folder))
            for (const auto& entry : fs::directory_iterator(folder))
                if (entry.path().extension() == ".vst3" && !enders.count(entry.path().filename().string()))
                    modules.push_back(entry.path());
    // Without a minimum, an empty fixture folder would leave the loop below with nothing to
    // compare and the test would pass.
    ASSERT_GT(modules.size(), 50u);
    for (const fs::path& module : modules) {
        SCOPED_TRACE(module.string());
        const auto scanned = test_support::run_scanner({module.string()});
        ASSERT_EQ(scanned.exit_status, 0);
        const std::optional<ProbeAnswer> answer = read_probe_answer(probe_line(module.string()));
        ASSERT_TRUE(answer.has_value());
        // The scanner ends its report with a newline and the answer holds none, so one is added
        // before the bytes are compared.
        EXPECT_EQ(answer->plugins + "\n", scanned.out);
    }
}

TEST(ProbeAnswer, SaysWhetherAnAudioClassCouldNotBeInstantiated)
{
    const std::string fixtures = FIXTURE_MODULES_DIR;
    EXPECT_FALSE(read_probe_answer(probe_line(fixtures + "/instance_full.vst3"))->instantiation_failed);
    EXPECT_TRUE(read_probe_answer(probe_line(fixtures + "/instance_no_controller.vst3"))->instantiation_failed);
    const auto loaded = read_probe_answer(probe_line(fixtures + "/two_audio.vst3"));
    EXPECT_TRUE(loaded->loaded);
    // The factory of two_audio lists three classes, and the controller between the two audio ones
    // is not counted.
    EXPECT_EQ(loaded->audio_classes, 2u);
    // Not loaded, or its factory threw while it was read: no description to keep.
    for (const char* name : {"entry_false", "factory_throws_std", "factory_refuses_iid"}) {
        const auto unloaded = read_probe_answer(probe_line(fixtures + "/" + name + ".vst3"));
        EXPECT_FALSE(unloaded->loaded) << name;
        EXPECT_EQ(unloaded->plugins, "[]") << name;
        EXPECT_EQ(unloaded->audio_classes, 0u) << name;
    }
}

TEST(ProbeAnswer, RefusesWhatIsNoProbeLine)
{
    // The lines go from no object at all, through missing members and a path of the wrong type, to
    // a class without its other members, a second value, a trailing newline and a byte that is not
    // UTF-8.
    for (const char* line : {"", "[]", "{}", "null", "{\"path\":\"x\"}", "{\"path\":\"x\",\"factory\":null}",
                             "{\"path\":1,\"factory\":null,\"classes\":[]}",
                             "{\"path\":\"x\",\"factory\":null,\"classes\":[{\"category\":\"Audio Module Class\"}]}",
                             "{\"path\":\"x\",\"factory\":null,\"classes\":[]} {}",
                             "{\"path\":\"x\",\"factory\":null,\"classes\":[]}\n", "{\"path\":\"\xff\"}"})
        EXPECT_FALSE(read_probe_answer(line).has_value()) << line;
    // The smallest line that is accepted. It differs from several refused ones in a single point,
    // which shows that this point is what they are refused for.
    EXPECT_TRUE(read_probe_answer("{\"path\":\"x\",\"factory\":null,\"classes\":[]}").has_value());
}

}  // namespace
}  // namespace scan_all
