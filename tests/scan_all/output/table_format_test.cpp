// SPDX-License-Identifier: GPL-3.0-or-later
// What the table lets reach a terminal of a module's path.
#include "scan_all/output/table_format.h"

#include "description/description_json.h"

#include <gtest/gtest.h>

namespace {

using scan_all::ScanStatus;

// C1 controls (CSI U+009B clears the screen as ESC [ does, OSC U+009D sets
// the title) are escaped as C0 controls are, and a backslash is doubled so
// that no escape can be spelt by the path itself; columns are counted in
// characters as shown.
TEST(FormatTable, ControlCharactersOfPathsAreEscaped)
{
    const std::vector<scan_all::TableRow> rows = {
        {"/a/\xC2\x9B" "2J.vst3", ScanStatus::ok, 1, 0.25, false, "A\x1B[2J", {}},
        {"/a/\xC2\x9D" "0;title\xC2\x9C.vst3", ScanStatus::failed, 0, 0.5, false, "load-failed", {}},
        {"/a/\\x1B[2J\x1B.vst3", ScanStatus::ok, 1, 1, true, "B", {}},
        {"/a/\xC2\xA0nbsp.vst3", ScanStatus::ok, 1, 2, false, "C", {}},
    };
    EXPECT_EQ(scan_all::format_table(rows),
              "MODULE                       STATUS  CLASSES  SECONDS  CACHED  PLUG-INS OR REASON\n"
              "/a/\\u009D0;title\\u009C.vst3  failed        0    0.500  no      load-failed\n"
              "/a/\\u009B2J.vst3             ok            1    0.250  no      A\\x1B[2J\n"
              "/a/\\\\x1B[2J\\x1B.vst3         ok            1    1.000  yes     B\n"
              "/a/\xC2\xA0nbsp.vst3                ok            1    2.000  no      C\n");
}

// On a terminal the status is coloured; the columns stay aligned as the
// text shows, the colour taking no room, and the header is not coloured.
TEST(FormatTable, StatusesAreColouredForATerminal)
{
    const std::vector<scan_all::TableRow> rows = {
        {"/a.vst3", ScanStatus::ok, 1, 0, false, "A", {}},
        {"/bb.vst3", ScanStatus::no_audio_classes, 0, 0, false, "", {}},
        {"/c.vst3", ScanStatus::failed, 0, 0, false, "load-failed", {}},
        {"/d.vst3", ScanStatus::crashed, 0, 0, false, "signal", {}},
    };
    EXPECT_EQ(scan_all::format_table(rows, true),
              "MODULE    STATUS            CLASSES  SECONDS  CACHED  PLUG-INS OR REASON\n"
              "/d.vst3   \x1b[1;31mcrashed\x1b[0m                 0    0.000  no      signal\n"
              "/c.vst3   \x1b[33mfailed\x1b[0m                  0    0.000  no      load-failed\n"
              "/bb.vst3  no-audio-classes        0    0.000  no\n"
              "/a.vst3   \x1b[32mok\x1b[0m                      1    0.000  no      A\n");
}

// A module that offers a uid of another is marked after its path, the
// columns aligned to the mark, and a line under the table says what it means.
TEST(FormatTable, ModulesThatOfferADuplicatedUidAreMarked)
{
    scan_all::TableRow first{"/a/x.vst3", ScanStatus::ok, 1, 0, false, "X", {}};
    scan_all::TableRow second{"/bb/x.vst3", ScanStatus::ok, 1, 0, true, "X", {}};
    first.duplicate_uid = second.duplicate_uid = true;
    const std::vector<scan_all::TableRow> rows = {first, {"/c.vst3", ScanStatus::ok, 1, 0, false, "C", {}}, second};
    EXPECT_EQ(scan_all::format_table(rows),
              "MODULE        STATUS  CLASSES  SECONDS  CACHED  PLUG-INS OR REASON\n"
              "/a/x.vst3 *   ok            1    0.000  no      X\n"
              "/c.vst3       ok            1    0.000  no      C\n"
              "/bb/x.vst3 *  ok            1    0.000  yes     X\n"
              "\n"
              "* a class uid of this module is offered by another module too (standard error names them)\n");
}

// On a terminal the last column is cut to end within its width (the
// heading's width at least), counted in characters as shown, after
// escaping; elsewhere it is whole.
TEST(FormatTable, TheLastColumnIsCutToTheTerminal)
{
    const std::string loader = "cannot open shared object file: No such file or directory";
    std::string accents;  // 30 characters of two bytes
    for (int i = 0; i < 30; ++i)
        accents += "\xC3\xA9";
    struct Case
    {
        std::size_t columns;
        std::string detail, shown;
    };
    // The last column starts at 43.
    const Case cases[] = {
        {0, loader, loader},
        {43 + loader.size(), loader, loader},
        {42 + loader.size(), loader, loader.substr(0, loader.size() - 4) + "..."},
        {70, loader, "cannot open shared objec..."},
        {10, loader, "cannot open sha..."},
        {70, accents, accents.substr(0, 24 * 2) + "..."},
        {70, std::string(10, '\x01'), "\\x01\\x01\\x01\\x01\\x01\\x01..."},
    };
    const std::string start = "/a.vst3  failed        0    0.000  no      ";
    for (const Case& c : cases) {
        const std::vector<scan_all::TableRow> rows = {{"/b.vst3", ScanStatus::ok, 1, 0, false, "B", {}},
                                                      {"/a.vst3", ScanStatus::failed, 0, 0, false, c.detail, {}}};
        const std::string table = scan_all::format_table(rows, false, c.columns);
        const std::size_t second = table.find('\n') + 1;
        EXPECT_EQ(table.substr(0, second), "MODULE   STATUS  CLASSES  SECONDS  CACHED  PLUG-INS OR REASON\n")
            << c.columns;
        EXPECT_EQ(table.substr(second, table.find('\n', second) - second), start + c.shown) << c.columns;
    }
}

// The last column: a few plug-in names, or the reason of a failure.
TEST(FormatTable, DetailNamesThePlugInsOrTheReason)
{
    const std::string open = R"({"path":"/a.vst3","status":"ok","plugins":)";
    const auto named = [](const std::string& name) { return R"({"name":")" + name + R"(","vendor":"v"})"; };
    EXPECT_EQ(scan_all::table_detail(open + "[" + named("One") + "," + named("Two") + R"(],"exit":0)"), "One, Two");
    EXPECT_EQ(scan_all::table_detail(open + "[" + named("1") + "," + named("2") + "," + named("3") + "," + named("4")
                                     + "," + named("5") + R"(],"exit":0)"),
              "1, 2, 3, ... (2 more)");
    EXPECT_EQ(scan_all::table_detail(R"({"path":"/a","status":"crashed","plugins":[],"signal":"SIGILL","reason":"signal")"),
              "SIGILL");
    EXPECT_EQ(scan_all::table_detail(R"({"path":"/a","status":"failed","plugins":[],"diagnostics":)"
                                     R"("vst3_gui_scan_module: skip '/a': dlopen failed.\n/a/Contents/x86_64-linux/a.so: )"
                                     R"(file too short\n","reason":"load-failed")"),
              "file too short");
    EXPECT_EQ(scan_all::table_detail(R"({"path":"/a","status":"no-audio-classes","plugins":[])"), "");
    EXPECT_EQ(scan_all::table_detail(R"({"path":)"), "");
}

}  // namespace

// --describe: the first audio class that the probe described, its buses'
// channels joined; empty cells where there is no description, and no
// columns at all for a line of a plain run.
TEST(FormatTable, DescriptionColumnsShowTheFirstDescribedAudioClass)
{
    const std::string open = R"({"path":"/a.vst3","status":"ok","plugins":[],"exit":0)";
    description::ClassDescription failed_class;
    failed_class.category = "Audio Module Class";
    failed_class.audio_error = "no";
    description::ClassDescription controller;
    controller.category = "Component Controller Class";
    description::ClassDescription described;
    described.category = "Audio Module Class";
    description::AudioDescription& audio = described.audio.emplace();
    audio.buses.audio_inputs = {{{"", true, 2, true}, {}}, {{"", false, 1, false}, {}}};
    audio.buses.audio_outputs = {{{"", true, 2, true}, {}}};
    audio.buses.event_inputs = {{"", true, 16, true}};
    audio.parameters = 13;
    audio.editor = true;
    description::ModuleDescription probed;
    probed.path = "/a.vst3";
    probed.factory.emplace();
    probed.classes = {failed_class, controller, described};
    const auto cells = scan_all::table_description(open + R"(,"description":)" + description::line_text(probed)
                                                   + R"(,"description_end":"described")");
    ASSERT_TRUE(cells);
    EXPECT_EQ(cells->audio_in, "2+1");
    EXPECT_EQ(cells->audio_out, "2");
    EXPECT_EQ(cells->midi_in, "16");
    EXPECT_EQ(cells->midi_out, "-");
    EXPECT_EQ(cells->parameters, "13");
    EXPECT_EQ(cells->editor, "yes");
    const auto crashed = scan_all::table_description(open + R"(,"description":null,"description_end":"crashed")");
    ASSERT_TRUE(crashed);
    EXPECT_EQ(crashed->audio_in + crashed->parameters + crashed->editor, "");
    EXPECT_FALSE(scan_all::table_description(open));

    const std::vector<scan_all::TableRow> rows = {
        {"/a.vst3", ScanStatus::ok, 1, 0.5, false, "A", cells},
        {"/b.vst3", ScanStatus::crashed, 0, 1, false, "signal", crashed},
    };
    EXPECT_EQ(scan_all::format_table(rows),
              "MODULE   STATUS   CLASSES  SECONDS  CACHED  AUDIO IN  AUDIO OUT  MIDI IN  MIDI OUT  PARAMETERS  EDITOR  "
              "PLUG-INS OR REASON\n"
              "/b.vst3  crashed        0    1.000  no                                                                  "
              "signal\n"
              "/a.vst3  ok             1    0.500  no           2+1          2       16         -          13     yes  A\n");
}
