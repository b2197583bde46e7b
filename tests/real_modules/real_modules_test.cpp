// SPDX-License-Identifier: GPL-3.0-or-later
// Scans modules that were built elsewhere and compares every report with what
// the SDK's moduleinfotool reads from the same module.
#include "tests/real_modules/module_info.h"
#include "tests/support/process.h"

#include "pluginterfaces/vst/ivstaudioprocessor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using real_modules::expected_report;
using real_modules::json_from_module_info_text;
using real_modules::ModuleInfo;
using real_modules::read_module_info;

// The build sets this path and the samples folder below at compile time. An empty value means not
// configured, and the tests that need it then skip.
const std::string moduleinfotool = MODULEINFOTOOL_PATH;
const std::string sdk_samples_dir = SDK_SAMPLES_DIR;
const fs::path system_modules_dir = "/usr/lib/vst3";

// Gives the reason to skip, or nullopt when the tool can be used. The empty path is checked first
// because it would fail the exists check too and then get the message meant for a wrong path. Only
// existence is checked, not whether the file can be run.
std::optional<std::string> why_no_moduleinfotool()
{
    if (moduleinfotool.empty())
        return "no moduleinfotool: configure with -DSDK_SAMPLES_DIR=<dir of scripts/build-sdk-samples.sh> "
               "or -DMODULEINFOTOOL=<path>";
    if (!fs::exists(moduleinfotool))
        return "moduleinfotool not found at " + moduleinfotool + " (run scripts/build-sdk-samples.sh)";
    return std::nullopt;
}

test_support::ProcessResult scan(const std::string& argument, const std::string& working_directory)
{
    test_support::ProcessOptions options;
    options.argv = {PLUGIN_SCANNER_PATH, argument};
    options.working_directory = working_directory;
    return test_support::run_process(options);
}

// One scan of `argument` (run in `working_directory`) against the module's
// declared classes.
void expect_report_as_declared(const ModuleInfo& info, const std::string& argument,
                               const std::string& working_directory = {})
{
    // Each bundle is scanned twice, so a failure has to name the argument and folder that led to
    // it.
    SCOPED_TRACE("plugin_scanner '" + argument + "'"
                 + (working_directory.empty() ? "" : " in " + working_directory));
    const auto expected = expected_report(info.document, argument);
    const auto result = scan(argument, working_directory);

    EXPECT_EQ(result.signal, 0);
    EXPECT_EQ(result.exit_status, 0);
    // Some modules write lines of their own while they load (ZamVerb, ZamHeadX2):
    // the same under moduleinfotool. The scanner adds nothing.
    EXPECT_EQ(result.err, info.module_err);
    // The call to back() below is undefined on an empty string, so this has to be fatal. It leaves
    // only this function: the caller still goes on to its next scan.
    ASSERT_FALSE(result.out.empty());
    // Together with the next check this means exactly one line: "[]\n" passes, "[]\n\n" has two
    // newlines, and "\n[]" does not end in one.
    EXPECT_EQ(std::count(result.out.begin(), result.out.end(), '\n'), 1);
    EXPECT_EQ(result.out.back(), '\n');

    nlohmann::ordered_json report;
    try {
        report = nlohmann::ordered_json::parse(result.out);
    } catch (const nlohmann::json::exception& error) {
        FAIL() << "the report is no JSON: " << error.what() << "\n" << result.out;
    }
    EXPECT_EQ(report, expected);
    // The parsed comparison above accepts other spacing or escapes. This one holds the output to
    // the bytes of dump()'s compact form plus one newline.
    EXPECT_EQ(result.out, expected.dump() + "\n");
}

// Both by the full path and by the bare bundle name relative to its folder.
void expect_reports_as_declared(const fs::path& bundle, const ModuleInfo& info)
{
    expect_report_as_declared(info, bundle.string());
    // The bare name resolves only from the bundle's own folder: /usr/lib/vst3/ZamComp.vst3 is
    // scanned as ZamComp.vst3 with /usr/lib/vst3 as the working directory.
    expect_report_as_declared(info, bundle.filename().string(), bundle.parent_path().string());
}

// Counts classes whose category matches exactly. A document without "Classes", or a class without
// "Category", makes at() throw, which fails the test instead of counting as 0.
size_t count_of_category(const nlohmann::json& module_info, const std::string& category)
{
    const auto& classes = module_info.at("Classes");
    return static_cast<size_t>(std::count_if(classes.begin(), classes.end(), [&](const auto& cls) {
        return cls.at("Category") == category;
    }));
}

// --- moduleinfotool's output as strict JSON --------------------------------

TEST(ModuleInfoText, BecomesStrictJson)
{
    struct Case
    {
        std::string text, json;
    };
    const Case cases[] = {
        {"{\n  \"A\": [\n    \"x\",\n  ],\n}", "{\n  \"A\": [\n    \"x\"\n  ]\n}"},
        {"[1, 2]", "[1, 2]"},
        {"{\"Name\": \"a, ]b\",}", "{\"Name\": \"a, ]b\"}"},
        {"{\"Name\": \"back\\slash\"}", "{\"Name\": \"back\\\\slash\"}"},
        {"{\"Name\": \"tab\there\"}", "{\"Name\": \"tab\\u0009here\"}"},
        {"{\"Name\": \"\xC3\xB6/\x7F\"}", "{\"Name\": \"\xC3\xB6/\x7F\"}"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(json_from_module_info_text(c.text), c.json) << c.text;
        // Checks the table itself, so that an expected text which is not strict JSON cannot be
        // pinned by mistake.
        EXPECT_TRUE(nlohmann::json::accept(c.json)) << c.json;
    }
}

// --- Debian's zam-plugins: 17 modules built with another framework ---------

class ZamPluginsModule : public testing::TestWithParam<const char*>
{
};

// A missing tool skips the test, but a missing bundle fails it. The module's declaration is read
// once and serves both scans.
TEST_P(ZamPluginsModule, ReportsItsAudioClassAsDeclared)
{
    if (auto why = why_no_moduleinfotool())
        GTEST_SKIP() << *why;
    const fs::path bundle = system_modules_dir / (std::string(GetParam()) + ".vst3");
    ASSERT_TRUE(fs::is_directory(bundle)) << bundle << " is missing: install zam-plugins (scripts/setup.sh --tests)";

    const auto info = read_module_info(moduleinfotool, bundle.string());
    ASSERT_EQ(count_of_category(info.document, kVstAudioEffectClass), 1u) << info.document.dump(2);
    expect_reports_as_declared(bundle, info);
}

// The last argument turns the module name into the test's suffix, as in ".../ZamComp". GoogleTest
// accepts only letters, digits and underscores there, so a module with a hyphen in its name would
// need converting.
INSTANTIATE_TEST_SUITE_P(RealModules, ZamPluginsModule,
                         testing::Values("ZaMaximX2", "ZaMultiComp", "ZaMultiCompX2", "ZamAutoSat",
                                         "ZamComp", "ZamCompX2", "ZamDelay", "ZamDynamicEQ", "ZamEQ2",
                                         "ZamGEQ31", "ZamGate", "ZamGateX2", "ZamGrains", "ZamHeadX2",
                                         "ZamPhono", "ZamTube", "ZamVerb"),
                         [](const testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

// --- The SDK's own sample modules (scripts/build-sdk-samples.sh) ------------

class SdkSampleModules : public testing::Test
{
protected:
    // A skip or fatal failure here keeps the test body from running, so the bodies may rely on the
    // tool and the modules folder being there.
    void SetUp() override
    {
        if (sdk_samples_dir.empty())
            GTEST_SKIP() << "SDK_SAMPLES_DIR is not set: build the samples with scripts/build-sdk-samples.sh <dir> "
                            "and configure with -DSDK_SAMPLES_DIR=<dir>";
        if (auto why = why_no_moduleinfotool())
            GTEST_SKIP() << *why;
        const fs::path modules_dir = fs::path(sdk_samples_dir) / "modules";
        ASSERT_TRUE(fs::is_directory(modules_dir))
            << modules_dir << " is missing: run scripts/build-sdk-samples.sh " << sdk_samples_dir;
        for (const auto& entry : fs::directory_iterator(modules_dir))
            if (entry.path().extension() == ".vst3")
                bundles.push_back(entry.path());
        // Directory iteration has no specified order; sorting keeps the order of scans and
        // failures the same between runs.
        std::sort(bundles.begin(), bundles.end());
    }

    // Only builds the path, "mda-vst3" giving <samples>/modules/mda-vst3.vst3. Callers check that
    // it exists.
    fs::path bundle_named(const std::string& name) const
    {
        return fs::path(sdk_samples_dir) / "modules" / (name + ".vst3");
    }

    std::vector<fs::path> bundles;
};

TEST_F(SdkSampleModules, EachReportsItsAudioClassesAsDeclared)
{
    // With no bundles the loop would check nothing and the test would pass.
    ASSERT_FALSE(bundles.empty()) << "no sample modules in " << sdk_samples_dir << "/modules";
    for (const auto& bundle : bundles) {
        SCOPED_TRACE(bundle.filename().string());
        const auto info = read_module_info(moduleinfotool, bundle.string());
        // At least one, since a sample may hold many processors, and not fatal, so the remaining
        // modules are still scanned.
        EXPECT_GE(count_of_category(info.document, kVstAudioEffectClass), 1u) << info.document.dump(2);
        expect_reports_as_declared(bundle, info);
    }
}

TEST_F(SdkSampleModules, MdaReportsAll34Processors)
{
    const auto bundle = bundle_named("mda-vst3");
    ASSERT_TRUE(fs::is_directory(bundle)) << bundle;
    const auto info = read_module_info(moduleinfotool, bundle.string());
    // 34 processors, each with its edit controller.
    EXPECT_EQ(info.document.at("Classes").size(), 68u);
    EXPECT_EQ(count_of_category(info.document, kVstAudioEffectClass), 34u);

    const auto result = scan(bundle.string(), {});
    ASSERT_EQ(result.exit_status, 0) << result.err;
    const auto report = nlohmann::json::parse(result.out);
    // Fatal, because front() on an empty array is undefined.
    ASSERT_EQ(report.size(), 34u) << result.out;
    EXPECT_EQ(report.front().at("name"), "mda Ambience");
    for (const auto& entry : report)
        EXPECT_EQ(entry.at("vendor"), "mda") << entry.dump();
}

TEST_F(SdkSampleModules, Utf16NameKeepsItsNonAsciiTexts)
{
    const auto bundle = bundle_named("utf16name");
    ASSERT_TRUE(fs::is_directory(bundle)) << bundle;
    const auto result = scan(bundle.string(), {});
    ASSERT_EQ(result.exit_status, 0) << result.err;
    // The UTF-16 texts of the sample's class definition, as UTF-8, and its
    // FUID's four numbers, each in big-endian order as this platform stores them.
    nlohmann::ordered_json entry = nlohmann::ordered_json::object();
    // ordered_json writes keys in insertion order, so these assignments must follow the scanner's
    // order for the byte comparison to hold.
    entry["name"] = "UTF16Name \xC3\xB6\xC3\xBC\xC3\xA4\xC3\xA9\xC3\xA8\xC3\xAA-\xE3\x82\x84\xE3\x81\x82-"
                    "\xD9\x85\xD8\xB1\xD8\xAD\xD8\xA8\xD9\x8B\xD8\xA7";
    entry["vendor"] = "Steinberg Media Technologies - \xC3\xB6\xC3\xBC\xC3\xA4\xC3\xA9\xC3\xA8\xC3\xAA-"
                      "\xE3\x82\x84\xE3\x81\x82-\xD9\x85\xD8\xB1\xD8\xAD\xD8\xA8\xD9\x8B\xD8\xA7";
    // Four groups of eight hex digits: 04F0CA5C, 1A1650F6, 9F2EE4F3, C216D8B5.
    entry["uid"] = "04F0CA5C1A1650F69F2EE4F3C216D8B5";
    entry["path"] = bundle.string();
    entry["subcategories"] = "Fx";
    const auto expected = nlohmann::ordered_json::array({entry});
    EXPECT_EQ(result.out, expected.dump() + "\n");
}

}  // namespace
