// SPDX-License-Identifier: GPL-3.0-or-later
// The JSON form of a module's description: the line's bytes (escapes and
// number forms as the probe has always written them), the model read back
// from them field for field, the checks of a line read without being built.
#include "description/description_json.h"

#include "text/utf8.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace {

using namespace description;

// Two descriptions are the same where their lines are: the line holds
// every field, and reading it back gives each field as it was.
std::string line_of(const ModuleDescription& described)
{
    // Comparing lines also copes with NaN, which is unequal to itself as a double but is written
    // as null on both sides.
    return line_text(described);
}

ModuleDescription read_back(const std::string& line)
{
    // Errors are not caught here: DescriptionUnread expects the Json::exception to reach it.
    return Json::parse(line).get<ModuleDescription>();
}

// A description with every field given a value other than its default:
// every kind of class (audio, failed, controller), bus and snapshot, and
// the bounds of the integers.
ModuleDescription full_description()
{
    // Each value set here appears in kFullLine or its pieces, so a change on one side needs the
    // same change on the other.
    ModuleDescription described;
    described.path = "/m/\xC3\xA9 \"x\".vst3";
    described.factory = FactoryDescription{"Vendor \\ V", "https://v.invalid", "v@v.invalid", {true, true, true}};
    ClassDescription audio;
    audio.uid = "000102030405060708090A0B0C0D0E0F";
    audio.category = "Audio Module Class";
    audio.name = "Name\x01\x7f\xE2\x80\xA8";
    audio.vendor = "Class Vendor";
    audio.version = "1.2.3";
    audio.sdk_version = "VST 3.7.10";
    audio.subcategories = {"Fx", "Delay"};
    // Flags are unsigned and cardinality is signed: the line must show 4294967295 and -2147483648,
    // not a wrapped value.
    audio.class_flags = std::numeric_limits<std::uint32_t>::max();
    audio.cardinality = std::numeric_limits<std::int32_t>::min();
    // Four number forms: 1.0 loses its fraction and is written 1, 1.5 stays, NaN becomes null and
    // 1e300 becomes 1e+300.
    audio.snapshots = {{1.0, "s.png"}, {1.5, "t.png"}, {std::numeric_limits<double>::quiet_NaN(), "u.png"},
                       {1e300, "v.png"}};
    AudioDescription instance;
    // The first flag is main or aux, the second default_active. The fifth value, control_voltage,
    // is false where it is left out, as for "In". An empty arrangement is written as null.
    instance.buses.audio_inputs = {AudioBus{{"In", true, 2, true}, "Stereo"}, AudioBus{{"Side", false, 1, false, true}, {}}};
    instance.buses.audio_outputs = {AudioBus{{"Out", true, 2147483647, true}, "0x8000000000000000"}};
    // Event buses are plain Bus values, so their form in the line has no arrangement member.
    instance.buses.event_inputs = {Bus{"MIDI", true, 16, true}};
    instance.buses.event_outputs = {Bus{"Out", false, -1, false}};
    // Counts are kept as given, even negative ones: -5 must come back as -5.
    instance.parameters = -5;
    instance.bypass_parameter = true;
    instance.program_change_parameter = true;
    instance.automatable_parameters = 7;
    instance.read_only_parameters = 2;
    instance.hidden_parameters = 1;
    instance.latency_samples = std::numeric_limits<std::uint32_t>::max();
    // This value is written as the word "infinite" and not as a number; finite_tail below covers
    // its neighbour.
    instance.tail_samples = kInfiniteTail;
    instance.process_64bit = true;
    instance.editor = true;
    instance.editor_embeddable = true;
    instance.editor_resizable = true;
    instance.editor_size = EditorSize{-1, 2147483647};
    instance.units = 3;
    instance.program_lists = 2;
    // A missing program name and an empty one are different things: nullopt is written as null, ""
    // as an empty string. The second list shows that no programs gives [] and not null.
    instance.program_list_names = {ProgramList{-7, "Bank \"1\"", {"Init", std::nullopt, ""}}, ProgramList{0, "", {}}};
    instance.note_expression = true;
    instance.keyswitch = true;
    instance.midi_mapping = true;
    // The seven flags at the end are can_automate, read_only, wrap_around, list, hidden,
    // program_change and bypass. The meter below has the opposite of each, so every one is seen
    // both true and false.
    Parameter gain{4294967295u, "Gain", "G", "dB", -1, 0.25, -2147483648, true, false, true, false, false, false, false};
    Parameter meter{0, "", "", "", 0, std::numeric_limits<double>::quiet_NaN(), 0, false, true, false, true,
                    true, true, true};
    instance.parameter_list = std::vector<Parameter>{gain, meter};
    audio.audio = instance;
    // A class with audio_error set has that member in its line in place of "audio". The fields not
    // set here show the defaults: empty strings, 0 and [].
    ClassDescription failed;
    failed.uid = "101112131415161718191A1B1C1D1E1F";
    failed.category = "Audio Module Class";
    failed.name = "Failed";
    failed.vendor = "Vendor \\ V";
    failed.subcategories = {"Instrument"};
    failed.cardinality = 2147483647;
    failed.audio_error = "exception: \b \\ \xF0\x9F\x8E\xB9";
    // Copied only after audio.audio was filled in, because the lines below write through
    // finite_tail.audio. The uid, snapshots, tail and latency are what differs from the first
    // class.
    ClassDescription finite_tail = audio;
    finite_tail.uid = "202122232425262728292A2B2C2D2E2F";
    finite_tail.snapshots = {};
    // The largest tail still written as a number: 4294967294, one below the value that stands for
    // infinite.
    finite_tail.audio->tail_samples = kInfiniteTail - 1;
    finite_tail.audio->latency_samples = 0;
    // With neither audio nor audio_error set, the line holds neither member.
    ClassDescription controller;
    controller.uid = "303132333435363738393A3B3C3D3E3F";
    controller.category = "Component Controller Class";
    controller.name = "Controller";
    // The order matters to other tests: they take the failed class as classes[1] and the
    // controller as classes[3].
    described.classes = {audio, failed, finite_tail, controller};
    // Each entry holds the new uid first, then the list of old ones it replaces, written as "new"
    // and "old".
    described.compatibility = std::vector<Compatibility>{
        {"0F0E0D0C0B0A09080706050403020100", {"1F1E1D1C1B1A19181716151413121110", "2F2E2D2C2B2A29282726252423222120"}}};
    return described;
}

// full_description() as the line has it: as the probe's writer of before
// the model wrote it, with the members added since in their places.
const std::string kAudioMembers =
    R"("audio":{"buses":{"audio_inputs":[{"name":"In","type":"main","channels":2,"default_active":true,)"
    R"("control_voltage":false,"arrangement":"Stereo"},{"name":"Side","type":"aux","channels":1,)"
    R"("default_active":false,"control_voltage":true,"arrangement":null}],)"
    R"("audio_outputs":[{"name":"Out","type":"main","channels":2147483647,"default_active":true,)"
    R"("control_voltage":false,"arrangement":"0x8000000000000000"}],"event_inputs":[{"name":"MIDI","type":"main",)"
    R"("channels":16,"default_active":true,"control_voltage":false}],"event_outputs":[{"name":"Out","type":"aux",)"
    R"("channels":-1,"default_active":false,"control_voltage":false}]},)"
    R"("parameters":-5,"bypass_parameter":true,"program_change_parameter":true,"automatable_parameters":7,)"
    R"("read_only_parameters":2,"hidden_parameters":1,)";
// The audio members come in two pieces because latency_samples and tail_samples stand between them
// and differ between the two classes that share the rest.
const std::string kAudioFlags =
    R"("process_64bit":true,"editor":true,"editor_embeddable":true,"editor_resizable":true,)"
    R"("editor_size":{"width":-1,"height":2147483647},"units":3,"program_lists":2,)"
    R"("program_list_names":[{"id":-7,"name":"Bank \"1\"","programs":["Init",null,""]},)"
    R"({"id":0,"name":"","programs":[]}],"note_expression":true,"keyswitch":true,"midi_mapping":true,)"
    R"("parameter_list":[{"id":4294967295,"title":"Gain","short_title":"G","units":"dB","step_count":-1,)"
    R"("default":0.25,"unit_id":-2147483648,"can_automate":true,"read_only":false,"wrap_around":true,)"
    R"("list":false,"hidden":false,"program_change":false,"bypass":false},{"id":0,"title":"","short_title":"",)"
    R"("units":"","step_count":0,"default":null,"unit_id":0,"can_automate":false,"read_only":true,)"
    R"("wrap_around":false,"list":true,"hidden":true,"program_change":true,"bypass":true}]})";
const std::string kAudioClassHead =
    R"("category":"Audio Module Class","name":"Name\u0001)" "\x7f\xE2\x80\xA8"
    R"(","vendor":"Class Vendor","version":"1.2.3","sdk_version":"VST 3.7.10","subcategories":["Fx","Delay"],)"
    R"("class_flags":4294967295,"cardinality":-2147483648,)";
// Built from the pieces above, which must stay defined before it: strings at namespace scope in
// one file are initialized in the order of their definitions.
const std::string kFullLine =
    R"({"path":"/m/)" "\xC3\xA9" R"( \"x\".vst3","factory":{"vendor":"Vendor \\ V","url":"https://v.invalid",)"
    R"("email":"v@v.invalid","flags":{"unicode":true,"classes_discardable":true,"component_non_discardable":true}},)"
    R"("classes":[{"uid":"000102030405060708090A0B0C0D0E0F",)" + kAudioClassHead
    + R"("snapshots":[{"scale_factor":1,"path":"s.png"},{"scale_factor":1.5,"path":"t.png"},)"
      R"({"scale_factor":null,"path":"u.png"},{"scale_factor":1e+300,"path":"v.png"}],)"
    + kAudioMembers + R"("latency_samples":4294967295,"tail_samples":"infinite",)" + kAudioFlags
    + R"(},{"uid":"101112131415161718191A1B1C1D1E1F","category":"Audio Module Class","name":"Failed",)"
      R"("vendor":"Vendor \\ V","version":"","sdk_version":"","subcategories":["Instrument"],"class_flags":0,)"
      R"("cardinality":2147483647,"snapshots":[],"audio_error":"exception: \b \\ )" "\xF0\x9F\x8E\xB9"
      R"("},{"uid":"202122232425262728292A2B2C2D2E2F",)" + kAudioClassHead + R"("snapshots":[],)" + kAudioMembers
    + R"("latency_samples":0,"tail_samples":4294967294,)" + kAudioFlags
    + R"(},{"uid":"303132333435363738393A3B3C3D3E3F","category":"Component Controller Class",)"
      R"("name":"Controller","vendor":"","version":"","sdk_version":"","subcategories":[],"class_flags":0,)"
      R"("cardinality":0,"snapshots":[]}],"compatibility":[{"new":"0F0E0D0C0B0A09080706050403020100",)"
      R"("old":["1F1E1D1C1B1A19181716151413121110","2F2E2D2C2B2A29282726252423222120"]}]})";

// The smallest line: no factory gives null, no classes give []. The error is a member of its own,
// and no "compatibility" appears beside it.
ModuleDescription unloaded_description()
{
    ModuleDescription described;
    described.path = "/m/unloaded.vst3";
    described.compatibility_error = "its JSON does not parse: error  : \"x\"\noffset : 1";
    return described;
}

// In the raw literal \" and \n are two characters each, the escapes of the real quote and newline
// that the model holds.
const std::string kUnloadedLine = R"({"path":"/m/unloaded.vst3","factory":null,"classes":[],)"
                                  R"("compatibility_error":"its JSON does not parse: error  : \"x\"\noffset : 1"})";

// Takes nothing, refuses nothing: the line's form alone is checked.
class Ignores : public LineVisitor
{
public:
    void text(Text, std::string&) override {}
    void factory(bool) override {}
    void class_begins() override {}
    void class_ends() override {}
};

struct LineCase
{
    // Becomes the end of the test's name, so it must be unique in the table and hold only letters,
    // digits and underscores.
    const char* name;
    ModuleDescription described;
    std::string line;
};

// googletest prints a parameter through this, which keeps the whole description out of its
// messages.
std::ostream& operator<<(std::ostream& out, const LineCase& c) { return out << c.name; }

class DescriptionLine : public testing::TestWithParam<LineCase>
{
};

// A new field of the model that the line leaves out, or that does not read
// back, or that the line's form does not know, fails here.
TEST_P(DescriptionLine, IsWrittenAsBeforeAndReadsBackFieldForField)
{
    const LineCase& c = GetParam();
    EXPECT_EQ(line_of(c.described), c.line);
    // Starts from the expected line, not from the written one, so reading is tested even where
    // writing has failed.
    EXPECT_EQ(line_of(read_back(c.line)), c.line);
    Ignores visitor;
    // The check that builds no model must accept whatever the writer produces.
    EXPECT_NO_THROW(check_line(c.line, visitor));
}

// The function at the end names each test after its case, so the runs end in /full and /unloaded
// rather than /0 and /1.
INSTANTIATE_TEST_SUITE_P(Table, DescriptionLine,
                         testing::Values(LineCase{"full", full_description(), kFullLine},
                                         LineCase{"unloaded", unloaded_description(), kUnloadedLine}),
                         [](const testing::TestParamInfo<LineCase>& info) { return std::string(info.param.name); });

struct TextCase
{
    std::string given;    // as a module gives it
    std::string written;  // between the quotes of the line
};

// PrintToString quotes the text and escapes its control characters, so a failing case can be read
// in the output.
void PrintTo(const TextCase& c, std::ostream* out)
{
    *out << testing::PrintToString(c.given);
}

class DescriptionText : public testing::TestWithParam<TextCase>
{
};

// A text as the probe fills it in (made valid UTF-8) is written with the
// scan report's escapes, and reads back as it was filled in.
TEST_P(DescriptionText, IsWrittenWithTheReportsEscapes)
{
    const TextCase& c = GetParam();
    // compatibility_error is the last member of this description, so the expected line is a fixed
    // head, the escaped text, then the closing quote and brace.
    ModuleDescription described = unloaded_description();
    described.compatibility_error = textlib::to_utf8_lossy(c.given);
    const std::string line = line_of(described);
    const std::string head = R"({"path":"/m/unloaded.vst3","factory":null,"classes":[],"compatibility_error":")";
    EXPECT_EQ(line, head + c.written + "\"}");
    // Compared with the converted text, not with c.given: for "caf\xE9" the line holds U+FFFD, and
    // the lone byte cannot come back.
    EXPECT_EQ(read_back(line).compatibility_error, described.compatibility_error);
    Ignores visitor;
    EXPECT_NO_THROW(check_line(line, visitor));
}

// U+FFFD in UTF-8.
const std::string kReplacement = "\xEF\xBF\xBD";

// The control characters need the explicit length 8, as the leading NUL would otherwise end the
// string at once. E2 82 is the start of a valid sequence cut short, so it gives one replacement;
// in ED A0 80 and C0 AF no two bytes belong together, so they give three and two.
INSTANTIATE_TEST_SUITE_P(
    Table, DescriptionText,
    testing::Values(TextCase{"", ""}, TextCase{"say \"hi\" \\ /", R"(say \"hi\" \\ /)"},
                    TextCase{std::string("\0\x01\x1f\b\t\n\f\r", 8), R"(\u0000\u0001\u001f\b\t\n\f\r)"},
                    TextCase{"\x7f", "\x7f"},
                    // Invalid 8-bit input: each maximal subpart one U+FFFD.
                    TextCase{"caf\xE9", "caf" + kReplacement}, TextCase{"\xE2\x82", kReplacement},
                    TextCase{"\xED\xA0\x80", kReplacement + kReplacement + kReplacement},
                    TextCase{"\xC0\xAF", kReplacement + kReplacement},
                    TextCase{"\xE2\x80\xA8 \xE2\x80\xA9", "\xE2\x80\xA8 \xE2\x80\xA9"},
                    TextCase{"\xF0\x9F\x8E\xB9", "\xF0\x9F\x8E\xB9"}));

struct NumberCase
{
    double scale_factor;
    // The number as it stands in the line, or null where JSON has no form for it.
    std::string written;
};

class DescriptionNumber : public testing::TestWithParam<NumberCase>
{
};

// The shortest form that reads back as the same double; JSON has none for
// infinities and NaN.
TEST_P(DescriptionNumber, IsWrittenInItsShortestForm)
{
    ModuleDescription described = full_description();
    // Leaves just the controller, which has no snapshots of its own, so the one set below is the
    // only one in the line. The braced list copies the element before the assignment replaces the
    // vector.
    described.classes = {described.classes[3]};
    described.classes[0].snapshots = {{GetParam().scale_factor, "s.png"}};
    const std::string line = line_of(described);
    const std::string member = R"("snapshots":[{"scale_factor":)" + GetParam().written + R"(,"path":"s.png"}])";
    EXPECT_NE(line.find(member), std::string::npos) << line;
    // The lines are compared and not the doubles, since null no longer tells an infinity from NaN.
    EXPECT_EQ(line_of(read_back(line)), line);
}

// 12345678901234568 keeps all 17 digits without an exponent, while 1e21 gets one with its sign;
// 5e-324 is the smallest positive double.
INSTANTIATE_TEST_SUITE_P(Table, DescriptionNumber,
                         testing::Values(NumberCase{1.0, "1"}, NumberCase{0.1, "0.1"},
                                         NumberCase{2.5e-7, "2.5e-07"}, NumberCase{1e21, "1e+21"},
                                         NumberCase{12345678901234568.0, "12345678901234568"},
                                         NumberCase{5e-324, "5e-324"},
                                         NumberCase{std::numeric_limits<double>::infinity(), "null"},
                                         NumberCase{std::numeric_limits<double>::quiet_NaN(), "null"}));

struct UnreadCase
{
    const char* name;
    std::string from, to;  // the first `from` of the full line becomes `to`
};

std::ostream& operator<<(std::ostream& out, const UnreadCase& c) { return out << c.name; }

class DescriptionUnread : public testing::TestWithParam<UnreadCase>
{
};

// What the model cannot hold is not read into it.
TEST_P(DescriptionUnread, Throws)
{
    std::string line = kFullLine;
    const std::size_t at = line.find(GetParam().from);
    // Without this a `from` that is no longer in the full line would make replace throw
    // std::out_of_range, which says little about the cause.
    ASSERT_NE(at, std::string::npos);
    line.replace(at, GetParam().from.size(), GetParam().to);
    // Each altered line is still well-formed JSON, so the exception comes from turning it into the
    // model and not from the parser.
    EXPECT_THROW(read_back(line), Json::exception);
}

// The bounds are missed by as little as possible: 2147483648 is one above int32 and -2147483649
// one below. The tail uses 4294967296, the first value beyond uint32. Since the first match is
// replaced, "class_flags":0 changes the failed class, the first one with no flags set.
INSTANTIATE_TEST_SUITE_P(
    Table, DescriptionUnread,
    testing::Values(UnreadCase{"channels_above_int32", R"("channels":2147483647)", R"("channels":2147483648)"},
                    UnreadCase{"channels_below_int32", R"("channels":-1)", R"("channels":-2147483649)"},
                    UnreadCase{"class_flags_negative", R"("class_flags":0)", R"("class_flags":-1)"},
                    UnreadCase{"class_flags_a_fraction", R"("class_flags":0)", R"("class_flags":0.5)"},
                    UnreadCase{"tail_above_uint32", R"("tail_samples":4294967294)", R"("tail_samples":4294967296)"},
                    UnreadCase{"tail_a_word", R"("tail_samples":"infinite")", R"("tail_samples":"long")"},
                    UnreadCase{"bus_type", R"("type":"aux")", R"("type":"side")"},
                    UnreadCase{"name_a_number", R"("name":"Failed")", R"("name":1)"},
                    UnreadCase{"flag_a_string", R"("unicode":true)", R"("unicode":"yes")"},
                    UnreadCase{"classes_missing", R"("classes":)", R"("other":)"},
                    UnreadCase{"program_name_a_number", R"(,null,"")", R"(,1,"")"},
                    UnreadCase{"editor_width_below_int32", R"("width":-1)", R"("width":-2147483649)"},
                    UnreadCase{"parameter_id_negative", R"("id":4294967295)", R"("id":-1)"},
                    UnreadCase{"control_voltage_missing", R"(,"control_voltage":true)", ""}),
    [](const testing::TestParamInfo<UnreadCase>& info) { return std::string(info.param.name); });

// What the check of a line passes on, in the line's order.
class Records : public LineVisitor
{
public:
    std::vector<std::string> seen;

    void text(Text which, std::string& value) override
    {
        // Indexed by the number of the enumerator, so the names must keep the order of Text, and a
        // new enumerator needs its name here.
        static const char* const kNames[] = {"path", "uid", "category", "name", "vendor", "subcategory", "audio_error"};
        // Recorded before the refusal below, so a refused text is still the last entry. An empty
        // value leaves the name and a space, as in "vendor ".
        seen.push_back(std::string(kNames[static_cast<int>(which)]) + " " + value);
        if (which == Text::vendor && value == "Refused")
            throw LineError("refused here");
    }
    void factory(bool present) override { seen.push_back(present ? "factory" : "no factory"); }
    void class_begins() override { seen.push_back("{"); }
    void class_ends() override { seen.push_back("}"); }
};

TEST(CheckLine, PassesOnTheTextsInTheLinesOrder)
{
    ModuleDescription described = full_description();
    // Neither class has audio, which keeps the list short: one ends in an audio_error, the other
    // has nothing after its empty vendor.
    described.classes = {described.classes[1], described.classes[3]};
    Records visitor;
    check_line(line_of(described), visitor);
    // Values arrive without their escapes. The factory gives one entry and its vendor is not
    // passed on as a text; version and sdk_version are not passed on either.
    const std::vector<std::string> expected = {
        "path /m/\xC3\xA9 \"x\".vst3", "factory", "{", "uid 101112131415161718191A1B1C1D1E1F",
        "category Audio Module Class", "name Failed", "vendor Vendor \\ V", "subcategory Instrument",
        "audio_error exception: \b \\ \xF0\x9F\x8E\xB9", "}", "{", "uid 303132333435363738393A3B3C3D3E3F",
        "category Component Controller Class", "name Controller", "vendor ", "}"};
    EXPECT_EQ(visitor.seen, expected);

    Records unloaded;
    // A null factory is still reported, an empty class list gives no braces, and the
    // compatibility_error is not passed on.
    check_line(kUnloadedLine, unloaded);
    EXPECT_EQ(unloaded.seen, (std::vector<std::string>{"path /m/unloaded.vst3", "no factory"}));
}

TEST(CheckLine, StopsAtWhatTheVisitorRefuses)
{
    ModuleDescription described = full_description();
    // The second of four classes, so the check has passed one whole class and must leave out the
    // rest of this one and two more.
    described.classes[1].vendor = "Refused";
    Records visitor;
    try {
        check_line(line_of(described), visitor);
        // Reached only if check_line returns normally. It does not end the test, so the last entry
        // is still checked below.
        ADD_FAILURE() << "the line was not refused";
    } catch (const LineError& error) {
        // The visitor's own error comes through check_line with its message unchanged.
        EXPECT_STREQ(error.what(), "refused here");
    }
    // Nothing follows the refused text: no subcategory, no closing brace and no further class.
    EXPECT_EQ(visitor.seen.back(), "vendor Refused");
}

}  // namespace
