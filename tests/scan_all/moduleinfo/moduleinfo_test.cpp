// SPDX-License-Identifier: GPL-3.0-or-later
// --moduleinfo: a module's moduleinfo.json checked against its scan, and
// modules listed from their file without being loaded. Each case is a copy of
// a fixture bundle with a file of its own; one run of plugin_scan_all takes
// them all.
#include "tests/scan_all/scan_all_run.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace scan_all_test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// One class entry of a file.
struct InfoClass
{
    // Written into the file just as given, so a case can put lowercase digits or a text that is
    // too short here and see what the check makes of it.
    std::string cid;
    std::string name;
    // Left empty, the class names no vendor, and the expected result for such a class is that the
    // vendor of the factory counts for it.
    std::string vendor;
    // Written as a JSON array, but named in the expected messages as one text joined with bars:
    // {"Instrument", "Synth"} appears there as "Instrument|Synth".
    std::vector<std::string> subcategories;
    // The default makes an entry an audio class. An entry of another category, such as
    // kController, is left out of the class numbers in the messages and out of the plugins listed.
    std::string category = "Audio Module Class";
};

// An aggregate that the cases fill by position, as in {"Two Factory", true}, so the order of the
// members matters.
struct InfoFactory
{
    std::string vendor;
    // Written as a flag of the factory info. With it set, prefer mode scans the module even though
    // the rest of the file matches, which OtherModulesAreScanned relies on.
    bool classes_discardable = false;
};

// The JSON library adds the quotes and the escapes. Its dump() throws on text that is not valid
// UTF-8, so a case that wants a broken byte has to patch it into the finished text.
std::string quoted(const std::string& text)
{
    return json(text).dump();
}

// A file as the SDK's moduleinfotool writes it (JSON5: trailing commas);
// `class_extra` goes into every class entry, `top_extra` into the top object.
std::string info_text(const InfoFactory& factory, const std::vector<InfoClass>& classes,
                      const std::string& top_extra = "", const std::string& class_extra = "")
{
    std::string text = "{\n  \"Name\": \"fixture\",\n  \"Version\": \"1.0.0\",\n" + top_extra
                       + "  \"Factory Info\": {\n    \"Vendor\": " + quoted(factory.vendor)
                       + ",\n    \"URL\": \"\",\n    \"E-Mail\": \"\",\n    \"Flags\": {\n      \"Unicode\": true,\n"
                       + "      \"Classes Discardable\": " + (factory.classes_discardable ? "true" : "false")
                       + ",\n      \"Component Non Discardable\": false,\n    },\n  },\n  \"Classes\": [\n";
    for (const InfoClass& c : classes) {
        // All the values that a case can change go through quoted(), so a name with quotes in it
        // would still give a well-formed entry.
        text += "    {\n      \"CID\": " + quoted(c.cid) + ",\n      \"Category\": " + quoted(c.category)
                + ",\n      \"Name\": " + quoted(c.name) + ",\n      \"Vendor\": " + quoted(c.vendor)
                + ",\n      \"Version\": \"1.0.0\",\n      \"SDKVersion\": \"VST 3.7.10\",\n"
                + "      \"Sub Categories\": [";
        // Each item is followed by a comma, the last one too, so two items give ["Instrument",
        // "Synth", ], which JSON5 allows and plain JSON does not.
        for (const std::string& sub : c.subcategories)
            text += quoted(sub) + ", ";
        // `class_extra` lands after the last regular key and before the closing brace, so like
        // `top_extra` it must end in a comma and a line break of its own.
        text += "],\n      \"Class Flags\": 0,\n      \"Cardinality\": 2147483647,\n      \"Snapshots\": [],\n"
                + class_extra + "    },\n";
    }
    return text + "  ],\n}\n";
}

// The classes of the fixture two_audio, as its factory gives them.
const InfoFactory kTwoFactory{"Two Factory"};
const InfoClass kFirst{"303132333435363738393A3B3C3D3E3F", "First Audio", "Two Vendor", {"Instrument", "Synth"}};
// Stands second in the file but is no audio class. That is why kSecond, the third entry, is called
// "class 2" in the expected messages.
const InfoClass kController{"404142434445464748494A4B4C4D4E4F", "Two Controller", "Class Vendor", {},
                            "Component Controller Class"};
const InfoClass kSecond{"505152535455565758595A5B5C5D5E5F", "Second Audio", "Two Vendor", {}};

// Builds the two_audio file with changes to its audio classes. `change` works on copies, so the
// constants stay as they are for the other cases, and the controller keeps its place between the
// two classes.
std::string two_audio_with(const std::function<void(InfoClass&, InfoClass&)>& change)
{
    InfoClass first = kFirst, second = kSecond;
    change(first, second);
    return info_text(kTwoFactory, {first, kController, second});
}

// Built from the constants above when the program starts. Objects of one source file are
// initialised in the order in which they are defined, so this must stay below them and above
// kCheckCases, which copies it.
const std::string kTwoAudioFile = info_text(kTwoFactory, {kFirst, kController, kSecond});

// The fixture vendors: its second class names no vendor of its own.
const std::string kVendorsFile =
    info_text({"Factory Vendor"}, {{"606162636465666768696A6B6C6D6E6F", "Own Vendor Audio", "Own Vendor", {}},
                                   {"707172737475767778797A7B7C7D7E7F", "Fallback Vendor Audio", "", {}}});

// A bundle: a copy of a fixture whose Contents/Resources/moduleinfo.json is
// made by `make_file` (given its path); nothing made there: no file.
struct BundleCase
{
    // Shown with a failure, and also compared in EachFileIsJudgedAgainstItsScan, where the label
    // "symlink out of the bundle" selects a further expectation. Renaming that case means changing
    // both places.
    std::string label;
    // Names the fixture to copy and also the folder of the copy: "two_audio" becomes
    // two_audio.vst3.
    std::string fixture;
    std::function<void(const fs::path& file)> make_file;
    // The tests that do not compare this member, such as those for prefer mode, leave it and the
    // next one empty.
    std::string moduleinfo;   // expected member
    std::string diagnostics;  // expected to be contained in "moduleinfo_diagnostics"; empty: no member
};

// Returns a writer that a case can keep and run later, once its bundle has been made. The text is
// captured by value because the argument is often a temporary that is gone by then.
std::function<void(const fs::path&)> text_file(const std::string& text)
{
    // Binary mode keeps the bytes as given. The stream is a temporary, so the file is complete and
    // closed when the statement ends, before a run reads it or a case resizes it.
    return [text](const fs::path& file) { std::ofstream(file, std::ios::binary) << text; };
}

// The bundles made for a list of cases, in a directory removed with them.
class Bundles
{
public:
    // Makes the bundles in the order of the cases, so that paths()[i], line i of the output and
    // cases[i] belong together. The object has to live until the last run over its paths is over.
    explicit Bundles(const std::vector<BundleCase>& cases) : dir_("plugin_scan_all_moduleinfo.")
    {
        // The index as folder name keeps copies of one fixture apart: cases 0 and 1 may be
        // 0/two_audio.vst3 and 1/two_audio.vst3.
        for (std::size_t i = 0; i < cases.size(); ++i) {
            // The bundle keeps the name of its shared object, in a folder of its own.
            const fs::path bundle = dir_.path() / std::to_string(i) / (cases[i].fixture + ".vst3");
            // The numbered folder has to be there first, since the copy creates the bundle's own
            // folder but not the folders above it.
            fs::create_directory(bundle.parent_path());
            fs::copy(fixture(cases[i].fixture), bundle, fs::copy_options::recursive);
            // A fixture need not have a Resources folder. Nothing happens where it is there
            // already, and without it the writers could not create their file.
            fs::create_directories(bundle / "Contents" / "Resources");
            // A case with nullptr holds an empty function, and calling that would throw. Its
            // bundle still gets the Resources folder, but no file in it.
            if (cases[i].make_file)
                cases[i].make_file(bundle / "Contents" / "Resources" / "moduleinfo.json");
            paths_.push_back(bundle.string());
        }
    }
    const std::vector<std::string>& paths() const noexcept { return paths_; }
    const fs::path& dir() const noexcept { return dir_.path(); }

private:
    test_support::TempDir dir_;
    std::vector<std::string> paths_;
};

// Takes the options by value and appends the paths to that copy, so the paths come last and in
// their list order.
std::vector<std::string> with_paths(std::vector<std::string> args, const std::vector<std::string>& paths)
{
    args.insert(args.end(), paths.begin(), paths.end());
    return args;
}

// The "plugins" member of a line, byte for byte (the lines here have no
// "exit" text in their diagnostics).
std::string plugins_bytes(const std::string& line)
{
    // The member is cut out of the text rather than parsed and written again, because the JSON
    // library sorts the keys of an object when it writes one, which would hide a change in their
    // order.
    const std::string opening = ",\"plugins\":";
    const std::size_t start = line.find(opening);
    // Searched from the end, so that a plugin whose own data held the same text would not cut the
    // result short.
    const std::size_t end = line.rfind(",\"exit\":");
    // A line without either member gives an empty string, which no real list equals, since even a
    // list without plugins is "[]".
    if (start == std::string::npos || end == std::string::npos || end < start)
        return {};
    return line.substr(start + opening.size(), end - start - opening.size());
}

// The cases are grouped by expected result: "matches", then "absent", "differs" and "invalid". An
// expected diagnostic is only a part of the message, so it can leave out paths that differ from
// run to run. One run takes the whole table, so a case must not depend on another one.
const std::vector<BundleCase> kCheckCases = {
    {"matching file", "two_audio", text_file(kTwoAudioFile), "matches", ""},
    {"class vendor left to the factory", "vendors", text_file(kVendorsFile), "matches", ""},
    {"identifiers in lowercase", "two_audio",
     text_file(two_audio_with([](InfoClass& first, InfoClass& second) {
         // The same digits as in kFirst with the letters in lowercase. The expected "matches"
         // fixes that identifiers are compared without regard to case.
         first.cid = "303132333435363738393a3b3c3d3e3f";
         second.cid = "505152535455565758595a5b5c5d5e5f";
     })),
     "matches", ""},
    {"symlink inside the bundle", "two_audio",
     [](const fs::path& file) {
         // text_file() returns a function, and the second pair of parentheses runs it at once on
         // another name in the same folder.
         text_file(kTwoAudioFile)(file.parent_path() / "real.json");
         // A relative target is resolved from the folder of the link, so this one leads to the
         // real.json beside it.
         fs::create_symlink("real.json", file);
     },
     "matches", ""},
    {"absolute symlink inside the bundle", "two_audio",
     [](const fs::path& file) {
         text_file(kTwoAudioFile)(file.parent_path() / "real.json");
         // The target is absolute but still within the bundle. What counts is where a link ends,
         // not how it is written.
         fs::create_symlink(file.parent_path() / "real.json", file);
     },
     "matches", ""},
    {"brackets in strings and comments", "two_audio",
     [](const fs::path& file) {
         // Not nesting: the check before the reader passes over strings
         // (escaped quotes and backslashes in them too) and comments.
         const std::string brackets(40, '[');
         // The 40 brackets are more than the 32 levels that may be nested. If one such run in a
         // string or a comment were counted as nesting, this case would be "invalid" instead of
         // "matches".
         std::string text = kTwoAudioFile;
         const std::string url = "\"URL\": \"\",";
         // The new URL value starts with an escaped backslash and an escaped quote and ends with
         // an escaped backslash before its closing quote. A check that misread one of these would
         // lose track of where the string ends.
         text.replace(text.find(url), url.size(),
                      R"("URL": "\\\")" + brackets + R"(\\", // )" + brackets + "\n /* {{" + brackets + "*/ 'E-Mail': '"
                          + brackets + "',");
         const std::string mail = "\"E-Mail\": \"\",";
         // The replacement above brought an 'E-Mail' key in single quotes, so the original has to
         // go or the key would stand twice. The search is for double quotes and does not find the
         // new one.
         text.erase(text.find(mail), mail.size());
         text_file(text)(file);
     },
     "matches", ""},
    {"no file", "two_audio", nullptr, "absent", ""},

    {"other name", "two_audio",
     text_file(two_audio_with([](InfoClass& first, InfoClass&) { first.name = "First Audio 2"; })), "differs",
     R"(class 1 (303132333435363738393A3B3C3D3E3F) name: file "First Audio 2", module "First Audio")"},
    {"other vendor", "two_audio",
     text_file(two_audio_with([](InfoClass&, InfoClass& second) { second.vendor = "Other Vendor"; })), "differs",
     R"(class 2 (505152535455565758595A5B5C5D5E5F) vendor: file "Other Vendor", module "Two Vendor")"},
    {"factory vendor where the class names none", "vendors",
     text_file(info_text({"Other Factory"},
                         {{"606162636465666768696A6B6C6D6E6F", "Own Vendor Audio", "Own Vendor", {}},
                          {"707172737475767778797A7B7C7D7E7F", "Fallback Vendor Audio", "", {}}})),
     "differs", R"(vendor: file "Other Factory", module "Factory Vendor")"},
    {"extra class", "two_audio",
     text_file(info_text(kTwoFactory,
                         {kFirst, kController, kSecond, {"606162636465666768696A6B6C6D6E6F", "Third Audio", "", {}}})),
     "differs", R"(class 3 606162636465666768696A6B6C6D6E6F "Third Audio" is in the file, not in the module)"},
    {"missing class", "two_audio", text_file(info_text(kTwoFactory, {kFirst, kController})), "differs",
     R"(class 2 505152535455565758595A5B5C5D5E5F "Second Audio" of the module is not in the file)"},
    {"other identifier", "two_audio",
     text_file(two_audio_with([](InfoClass& first, InfoClass&) { first.cid = "AA3132333435363738393A3B3C3D3E3F"; })),
     "differs",
     R"(class 1 "First Audio" uid: file AA3132333435363738393A3B3C3D3E3F, module 303132333435363738393A3B3C3D3E3F)"},
    {"other sub-categories", "two_audio",
     text_file(two_audio_with([](InfoClass& first, InfoClass&) { first.subcategories = {"Instrument"}; })),
     "differs", R"(subcategories: file "Instrument", module "Instrument|Synth")"},
    {"other order", "two_audio", text_file(info_text(kTwoFactory, {kSecond, kController, kFirst})), "differs",
     R"(order: the file lists 505152535455565758595A5B5C5D5E5F "Second Audio" as class 1, )"
     R"(the module 303132333435363738393A3B3C3D3E3F "First Audio")"},
    {"several differences", "two_audio",
     text_file(two_audio_with([](InfoClass& first, InfoClass& second) {
         // Four differences in all, three in the first class and one in the second. The message
         // spells out three and counts the rest, hence "and 1 more" for the name of the second
         // class.
         first.name = "1";
         first.vendor = "2";
         first.subcategories = {"3"};
         second.name = "4";
     })),
     "differs",
     R"(class 1 (303132333435363738393A3B3C3D3E3F) name: file "1", module "First Audio"; )"
     R"(class 1 (303132333435363738393A3B3C3D3E3F) vendor: file "2", module "Two Vendor"; )"
     R"(class 1 (303132333435363738393A3B3C3D3E3F) subcategories: file "3", module "Instrument|Synth"; and 1 more)"},

    {"not JSON5", "two_audio", text_file(kTwoAudioFile.substr(0, 100)), "invalid", "moduleinfo.json: error"},
    {"duplicate key", "two_audio", text_file(info_text(kTwoFactory, {kFirst}, "  \"Version\": \"2.0.0\",\n")),
     "invalid", "Only one 'Version' key allowed"},
    {"flag given twice", "two_audio",
     [](const fs::path& file) {
         std::string text = kTwoAudioFile;
         const std::string flag = "\"Unicode\": true,";
         text.replace(text.find(flag), flag.size(), flag + " \"Unicode\": false,");
         text_file(text)(file);
     },
     "invalid", R"(moduleinfo.json: the key "Unicode" twice in one object, line 9)"},
    {"a key twice among many, another twice after it", "two_audio",
     [](const fs::path& file) {
         // More keys than are compared pairwise; the first repeat in the text
         // is named, not the first in alphabetical order.
         std::string keys;
         // Twenty distinct keys, K0 to K19, that fill the object before the repeated ones.
         for (int i = 0; i < 20; ++i)
             keys += " \"K" + std::to_string(i) + "\": \"\",";
         // "Zed" is the first key to come a second time, while "Ant" would be first by alphabet.
         // The message must name "Zed".
         keys += " \"Zed\": 1, \"Ant\": 1, \"Zed\": 2, \"Ant\": 2,";
         std::string text = kTwoAudioFile;
         const std::string url = "\"URL\": \"\",";
         text.replace(text.find(url), url.size(), url + keys);
         text_file(text)(file);
     },
     "invalid", R"(moduleinfo.json: the key "Zed" twice in one object, line 6)"},
    {"unknown key", "two_audio", text_file(info_text(kTwoFactory, {kFirst}, "  \"Colour\": \"red\",\n")), "invalid",
     "Unexpected JSON Token"},
    {"unknown key in the factory info", "two_audio",
     [](const fs::path& file) {
         std::string text = kTwoAudioFile;
         const std::string url = "\"URL\": \"\",";
         text.replace(text.find(url), url.size(), url + " \"Phone\": \"\",");
         text_file(text)(file);
     },
     "invalid", R"(moduleinfo.json: the unknown key "Phone", line 6)"},
    {"unknown key in a class", "two_audio", text_file(info_text(kTwoFactory, {kFirst}, "", "      \"Colour\": 1,\n")),
     "invalid", "Unexpected key"},
    {"identifier not 32 digits", "two_audio",
     text_file(two_audio_with([](InfoClass& first, InfoClass&) { first.cid = "3031"; })), "invalid",
     R"(class 1 has the CID "3031", not 32 hexadecimal digits)"},
    {"not UTF-8", "two_audio",
     [](const fs::path& file) {
         // The @ only holds the place, and it occurs nowhere else in the text. The broken byte
         // cannot go through two_audio_with(), because writing it as JSON would throw.
         std::string text = two_audio_with([](InfoClass& first, InfoClass&) { first.name = "First @"; });
         text[text.find('@')] = '\xFF';
         text_file(text)(file);
     },
     "invalid",
     "moduleinfo.json is not valid UTF-8"},
    {"nested without end", "two_audio", text_file(std::string(1 << 20, '[')), "invalid",
     "moduleinfo.json nests deeper than 32 levels"},
    {"NaN run into a number", "two_audio",
     [](const fs::path& file) {
         // The SDK's reader writes past its buffer on this; it must never see it.
         std::string text = kTwoAudioFile;
         const std::string url = "\"URL\": \"\",";
         // "Scale" is an unknown key as well, but the expected message is about the number. This
         // fixes that the number is found before the keys are judged.
         text.replace(text.find(url), url.size(), url + " \"Scale\": [NaN3],");
         text_file(text)(file);
     },
     "invalid", "moduleinfo.json: a number goes on after NaN"},
    {"huge", "two_audio",
     [](const fs::path& file) {
         text_file(kTwoAudioFile)(file);
         // Grows the valid file by zero bytes to 4 * 1048576 + 1 = 4194305 bytes, one more than
         // the limit. The message expected is about the size, not about the zero bytes after the
         // JSON.
         fs::resize_file(file, (4u << 20) + 1);
     },
     "invalid", "moduleinfo.json is larger than the limit of 4194304 bytes (4194305 bytes)"},
    {"FIFO", "two_audio", [](const fs::path& file) { ASSERT_EQ(::mkfifo(file.c_str(), 0644), 0); }, "invalid",
     "moduleinfo.json is a FIFO"},
    {"directory", "two_audio", [](const fs::path& file) { fs::create_directory(file); }, "invalid",
     "moduleinfo.json is a directory"},
    {"symlink out of the bundle", "two_audio",
     [](const fs::path& file) {
         // Next to the bundle: Resources, Contents, the bundle, their folder.
         const fs::path outside = file.parent_path().parent_path().parent_path().parent_path() / "outside.json";
         // The file outside has matching content, so nothing but its place can make the case
         // "invalid". It lies in the numbered folder of this case, where no other bundle is.
         text_file(kTwoAudioFile)(outside);
         fs::create_symlink(outside, file);
     },
     "invalid", "moduleinfo.json leads out of the bundle, to \""},
    {"symlink to a device", "two_audio", [](const fs::path& file) { fs::create_symlink("/dev/zero", file); },
     "invalid", R"(moduleinfo.json leads out of the bundle, to "/dev/zero")"},
};

// A character device made in the bundle (the same as /dev/null); only where
// this process may make one.
BundleCase device_case()
{
    // Kept out of kCheckCases because making a device needs a privilege that a test run often
    // lacks. The assertion inside would then fail the whole test.
    return {"device", "two_audio",
            [](const fs::path& file) { ASSERT_EQ(::mknod(file.c_str(), S_IFCHR | 0666, makedev(1, 3)), 0); },
            "invalid", "moduleinfo.json is a character device"};
}

// Finds out by making such a device in a directory of its own, with the same call that the case
// uses. The result therefore holds for this process and this file system, whoever the user is.
bool can_make_devices()
{
    test_support::TempDir dir("plugin_scan_all_mknod.");
    return ::mknod((dir.path() / "null").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
}

// The paths of the SDK's sample modules, or an empty list where no samples directory is
// configured. Callers decide for themselves whether an empty list matters.
std::vector<std::string> sdk_samples()
{
    std::vector<std::string> samples;
    if (SDK_SAMPLES_DIR[0] == '\0')
        return samples;
    for (const auto& entry : fs::directory_iterator(fs::path(SDK_SAMPLES_DIR) / "modules"))
        samples.push_back(entry.path().string());
    // A directory is listed in no particular order. Sorting makes the runs and their failure
    // messages repeatable.
    std::sort(samples.begin(), samples.end());
    return samples;
}

TEST(ModuleInfoCheck, EachFileIsJudgedAgainstItsScan)
{
    // A copy, since the shared table is constant and the device case is added only for this run.
    // It must be complete before the bundles are made from it.
    std::vector<BundleCase> cases = kCheckCases;
    if (can_make_devices())
        cases.push_back(device_case());
    else
        std::cout << "note: no device case, this process may not make devices\n";
    const Bundles bundles(cases);
    const auto result = run_scan_all(with_paths({"--moduleinfo", "check", "--jobs", "4"}, bundles.paths()));
    // Files that differ or are invalid do not change the exit status, because each of the modules
    // itself can be scanned.
    EXPECT_EQ(result.exit_status, 0) << result.err;
    const std::vector<std::string> lines = lines_of(result.out);
    // Asserted and not just expected, since the loop below uses the index of a case to pick its
    // line.
    ASSERT_EQ(lines.size(), cases.size()) << result.out;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const BundleCase& c = cases[i];
        SCOPED_TRACE(c.label);
        const json line = json::parse(lines[i]);
        // The scan itself is untouched, and the new members follow it.
        EXPECT_EQ(line["status"], "ok");
        EXPECT_EQ(plugins_bytes(lines[i]), scanner_report(bundles.paths()[i]));
        // In the sandbox, a link out of the bundle is one the scan could not
        // have followed, and its diagnostics say so.
        const std::string diagnostics = line["sandbox"] == true && c.label == "symlink out of the bundle"
            ? "sandbox: the bundle's link Contents/Resources/moduleinfo.json leads outside it, to "
            : "";
        // For the other cases the expected text is empty, and comparing a prefix of length 0 holds
        // for whatever diagnostics there are.
        EXPECT_EQ(line["diagnostics"].get<std::string>().substr(0, diagnostics.size()), diagnostics);
        // The quote before the comma demands that "moduleinfo" comes right after a member whose
        // value is a string.
        EXPECT_NE(lines[i].find("\",\"moduleinfo\":"), std::string::npos) << lines[i];
        EXPECT_EQ(line["moduleinfo"], c.moduleinfo);
        if (c.diagnostics.empty()) {
            EXPECT_FALSE(line.contains("moduleinfo_diagnostics")) << lines[i];
            // Counting the members catches one that was added by mistake: ten without diagnostics
            // about the file, eleven with them.
            EXPECT_EQ(line.size(), 10u);
        } else {
            const std::string diagnostics = line.value("moduleinfo_diagnostics", "");
            EXPECT_NE(diagnostics.find(c.diagnostics), std::string::npos) << diagnostics;
            // Several differences are still reported as one line of text, joined with semicolons.
            EXPECT_EQ(diagnostics.find('\n'), std::string::npos) << diagnostics;
            EXPECT_EQ(line.size(), 11u);
        }
        EXPECT_FALSE(line.contains("source"));
        // 16 is the length of the expected ending, from its comma to the closing brace.
        EXPECT_EQ(lines[i].substr(lines[i].size() - 16), ",\"cached\":false}") << "cached stays the last member";
    }
}

TEST(ModuleInfoCheck, AModuleThatCannotBeScannedDiffersFromItsFile)
{
    const Bundles bundles({{"crashes", "entry_segfault", text_file(kTwoAudioFile), "", ""}});
    const auto result = run_scan_all(with_paths({"--moduleinfo", "check"}, bundles.paths()));
    // at() throws if the run printed no line, so the test fails there instead of reading past the
    // end.
    const json line = json::parse(lines_of(result.out).at(0));
    EXPECT_EQ(line["status"], "crashed");
    EXPECT_EQ(line["moduleinfo"], "differs");
    // The file has three entries. The message counts two because the controller is no audio class.
    EXPECT_EQ(line["moduleinfo_diagnostics"],
              "the module could not be scanned (crashed); the file lists 2 audio classes");
}

// The SDK's sample modules ship the file that the SDK's own tool made from
// the module: each must match.
TEST(ModuleInfoCheck, EverySdkSampleMatchesItsFile)
{
    if (SDK_SAMPLES_DIR[0] == '\0')
        GTEST_SKIP() << "SDK_SAMPLES_DIR is not set (scripts/build-sdk-samples.sh)";
    const std::vector<std::string> samples = sdk_samples();
    // With a directory configured but nothing in it, the loop would check nothing and the test
    // would pass.
    ASSERT_FALSE(samples.empty());
    const auto result = run_scan_all(with_paths({"--moduleinfo", "check"}, samples));
    EXPECT_EQ(result.exit_status, 0) << result.err;
    const std::vector<std::string> lines = lines_of(result.out);
    ASSERT_EQ(lines.size(), samples.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const json line = json::parse(lines[i]);
        EXPECT_EQ(line["status"], "ok") << samples[i];
        EXPECT_EQ(line["moduleinfo"], "matches") << lines[i];
    }
}

// Where the file stands for the module, the line is made from it with the
// bytes of "plugins" that a scan gives.
TEST(ModuleInfoPrefer, FilesThatMatchGiveTheScanBytes)
{
    // The expected members stay empty because this test compares whole lines. The second bundle is
    // there for the vendor that the file leaves to the factory and the line has to fill in.
    const Bundles bundles({{"matching file", "two_audio", text_file(kTwoAudioFile), "", ""},
                           {"class vendor left to the factory", "vendors", text_file(kVendorsFile), "", ""}});
    std::vector<std::string> modules = bundles.paths();
    // Adds nothing where there are no samples, and the test then runs on the two bundles alone.
    for (const std::string& sample : sdk_samples())
        modules.push_back(sample);
    // The plain scan is the reference: its plugin bytes, and further down its summary, are what
    // prefer mode has to reproduce.
    const auto scanned = run_scan_all(modules);
    const auto preferred = run_scan_all(with_paths({"--moduleinfo", "prefer"}, modules));
    EXPECT_EQ(preferred.exit_status, 0) << preferred.err;
    const std::vector<std::string> scan_lines = lines_of(scanned.out), file_lines = lines_of(preferred.out);
    ASSERT_EQ(scan_lines.size(), modules.size());
    ASSERT_EQ(file_lines.size(), modules.size());
    for (std::size_t i = 0; i < modules.size(); ++i) {
        SCOPED_TRACE(modules[i]);
        const std::string report = plugins_bytes(scan_lines[i]);
        // Two empty lists would be equal as well and prove nothing.
        ASSERT_NE(report, "[]");
        // The whole line is compared as text, so the order of the members counts too. "exit" and
        // "signal" are null because no process ran for the module. The path goes through the JSON
        // library for its escapes.
        EXPECT_EQ(file_lines[i], "{\"path\":" + json(modules[i]).dump() + ",\"status\":\"ok\",\"plugins\":" + report
                                     + ",\"exit\":null,\"signal\":null,\"diagnostics\":\"\""
                                     + ",\"source\":\"moduleinfo\",\"sandbox\":false,\"sandbox_refused\":[],\"cached\":false}");
    }
    // No module was loaded: none ran in the sandbox.
    std::string unsandboxed = scanned.err;
    // The summary of the plain scan has to end by saying that every module ran in the sandbox.
    const std::string all = "; " + std::to_string(modules.size()) + " sandboxed\n";
    ASSERT_GE(unsandboxed.size(), all.size());
    EXPECT_EQ(unsandboxed.substr(unsandboxed.size() - all.size()), all) << scanned.err;
    // Only this ending may differ between the two summaries. With it replaced, the counts of
    // modules and results must be the same to the byte.
    unsandboxed.replace(unsandboxed.size() - all.size(), all.size(), "; 0 sandboxed\n");
    EXPECT_EQ(preferred.err, unsandboxed);
}

// More modules than one batch of files read side by side: every line is its
// own module's, in list order.
TEST(ModuleInfoPrefer, ManyModulesReadInBatchesKeepTheirLinesInListOrder)
{
    const std::vector<std::string> samples = sdk_samples();
    ASSERT_FALSE(samples.empty());
    // One pass over the samples gives the expected line for each of them, which the long run is
    // then measured against.
    const auto once = run_scan_all(with_paths({"--moduleinfo", "prefer"}, samples));
    ASSERT_EQ(once.exit_status, 0) << once.err;
    const std::vector<std::string> expected = lines_of(once.out);
    ASSERT_EQ(expected.size(), samples.size());
    std::vector<std::string> modules;
    // Adds whole rounds of the samples until there are at least 600 modules. With 7 samples that
    // would be 86 rounds, or 602 modules. Whole rounds are what makes the modulo in the loop below
    // valid.
    while (modules.size() < 600)
        modules.insert(modules.end(), samples.begin(), samples.end());
    const auto many = run_scan_all(with_paths({"--moduleinfo", "prefer", "--jobs", "4"}, modules));
    ASSERT_EQ(many.exit_status, 0) << many.err;
    const std::vector<std::string> lines = lines_of(many.out);
    ASSERT_EQ(lines.size(), modules.size());
    for (std::size_t i = 0; i < lines.size(); ++i)
        ASSERT_EQ(lines[i], expected[i % samples.size()]) << i;
}

// A module whose code crashes as soon as it is loaded, with a valid file: a
// scan of it crashes, so a line from the file shows that its code never ran.
TEST(ModuleInfoPrefer, AModuleListedFromItsFileIsNotLoaded)
{
    const Bundles bundles({{"crashes", "entry_segfault", text_file(kTwoAudioFile), "", ""}});
    // Proves first that the fixture does crash when it is scanned. Without that, the "ok" below
    // would say nothing about whether the module was loaded.
    const auto scanned = run_scan_all(bundles.paths());
    EXPECT_EQ(json::parse(lines_of(scanned.out).at(0))["status"], "crashed");

    const auto preferred = run_scan_all(with_paths({"--moduleinfo", "prefer"}, bundles.paths()));
    EXPECT_EQ(preferred.exit_status, 0) << preferred.err;
    const json line = json::parse(lines_of(preferred.out).at(0));
    EXPECT_EQ(line["status"], "ok");
    EXPECT_EQ(line["source"], "moduleinfo");
    EXPECT_EQ(line["signal"], nullptr);
    // Two plugins from three entries, because the controller is not listed.
    ASSERT_EQ(line["plugins"].size(), 2u);
    EXPECT_EQ(line["plugins"][0]["name"], "First Audio");
    // A plugin's path is that of the bundle as given on the command line, the same as in a scan.
    EXPECT_EQ(line["plugins"][1]["path"], bundles.paths()[0]);
    EXPECT_EQ(preferred.err,
              "plugin_scan_all: scanned 1 of 1 module: 1 ok, 0 no-audio-classes, 0 failed, 0 crashed, 0 timeout; "
              "0 sandboxed\n");
}

// Where the file cannot stand for the module, the module is scanned: the
// line is the plain scan's with "source":"scan".
TEST(ModuleInfoPrefer, OtherModulesAreScanned)
{
    // The order matters: the loop below treats each case but the last as one to be scanned, so a
    // new case of that kind must go before "file that differs".
    const std::vector<BundleCase> cases = {
        {"no file", "two_audio", nullptr, "", ""},
        {"invalid file", "two_audio", text_file("{"), "", ""},
        {"bad file over a crashing module", "entry_segfault", text_file(kTwoAudioFile.substr(0, 50)), "", ""},
        {"classes discardable", "two_audio",
         text_file(info_text({"Two Factory", true}, {kFirst, kController, kSecond})), "", ""},
        {"file that differs", "two_audio",
         text_file(two_audio_with([](InfoClass& first, InfoClass&) { first.name = "From the file"; })), "", ""},
    };
    const Bundles bundles(cases);
    const auto scanned = run_scan_all(bundles.paths());
    const auto preferred = run_scan_all(with_paths({"--moduleinfo", "prefer"}, bundles.paths()));
    // One of the modules crashes when it is scanned, and the exit status is 0 all the same.
    EXPECT_EQ(preferred.exit_status, 0) << preferred.err;
    const std::vector<std::string> scan_lines = lines_of(scanned.out), prefer_lines = lines_of(preferred.out);
    ASSERT_EQ(scan_lines.size(), cases.size());
    ASSERT_EQ(prefer_lines.size(), cases.size());
    // All but the last are scanned; the last is listed from its file, as the
    // user asked, whatever its module says.
    for (std::size_t i = 0; i + 1 < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].label);
        // The ending that both kinds of line share. It is cut off the plain line and put back
        // after the new member, which fixes the place of "source" just before "sandbox".
        const std::string cached = ",\"sandbox\":true,\"sandbox_refused\":[],\"cached\":false}";
        ASSERT_EQ(scan_lines[i].substr(scan_lines[i].size() - cached.size()), cached);
        EXPECT_EQ(prefer_lines[i],
                  scan_lines[i].substr(0, scan_lines[i].size() - cached.size()) + ",\"source\":\"scan\"" + cached);
    }
    // The module says "First Audio", so this name can only have come from the file.
    const json last = json::parse(prefer_lines.back());
    EXPECT_EQ(last["source"], "moduleinfo");
    EXPECT_EQ(last["plugins"][0]["name"], "From the file");
}

TEST(ModuleInfoOption, TakesCheckOrPrefer)
{
    // A valid module is given too, and standard output is still empty: a wrong word is refused
    // before any scan starts.
    const auto result = run_scan_all({"--moduleinfo", "trust", fixture("basic")});
    EXPECT_EQ(result.exit_status, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "plugin_scan_all: --moduleinfo wants check or prefer, not 'trust' (see --help)\n");
}

}  // namespace
}  // namespace scan_all_test
