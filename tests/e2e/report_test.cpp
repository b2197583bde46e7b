// SPDX-License-Identifier: GPL-3.0-or-later
// The report bytes for modules that load: which classes are kept, and how
// their five texts are written.
#include "tests/e2e/scanner_run.h"

#include <cstdio>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>

namespace e2e {
namespace {

// The bytes are spelled out so that the expected text doesn't depend on the encoding of this
// source. It marks each place where the report can't carry what the module supplied, such as the
// byte after "Caf" in one entry of the Texts cases.
const std::string kReplacement = "\xEF\xBF\xBD";  // U+FFFD in UTF-8

// One row of the tables below: a fixture module and the complete output its scan must give. The
// comparison is byte for byte, so the order of the keys, the spacing and the final newline are all
// part of the expectation.
struct ReportCase
{
    // Serves twice, as the bundle to scan and as the test's name. It must therefore be unique
    // within its table and hold only letters, digits and underscores.
    const char* fixture;
    std::string report;  // standard output; @PATH@ stands for the bundle path
};

// GoogleTest uses this when it prints a parameter. Without it a failure would show the raw bytes
// of the struct instead of the fixture's name.
std::ostream& operator<<(std::ostream& out, const ReportCase& c) { return out << c.fixture; }

// Carries no state of its own. It exists so that the single test body below can be run over four
// separate tables: Classes, Texts, FullFields and ClassCounts.
class Report : public testing::TestWithParam<ReportCase>
{
};

// Turns a row into the last part of the test name, so "two_audio" in the first table runs as
// Classes/Report.IsWrittenExactlyWithNothingOnStderr/two_audio and can be picked with a filter.
std::string fixture_name(const testing::TestParamInfo<ReportCase>& info) { return info.param.fixture; }

// Every module in the tables counts as a success, even one that lists no audio class: the status
// is 0 and standard error stays empty.
TEST_P(Report, IsWrittenExactlyWithNothingOnStderr)
{
    // The same string is given to the scanner and put in place of @PATH@, so the expectation holds
    // wherever the fixtures were built.
    const std::string path = fixture_bundle(GetParam().fixture);
    const auto result = scan({path});
    // These are EXPECT rather than ASSERT so that a wrong report still shows the error text and
    // the exit status, which often explain it.
    EXPECT_EQ(result.out, with_path(GetParam().report, path));
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.exit_status, 0);
}

// Raw strings hold the JSON as it is printed, while the closing "\n" is an ordinary literal
// because a raw one would be a backslash and an n. A uid is 16 bytes in upper-case hex, two digits
// each, so bytes 0 to 15 read 000102 and so on to 0F. A class without its own vendor takes the
// factory's, and "" remains if that is empty too. A module with nothing to keep gives "[]", not
// empty output.
INSTANTIATE_TEST_SUITE_P(
    Classes, Report,
    testing::Values(
        ReportCase{"basic",
                   R"([{"name":"Basic Audio","vendor":"Basic Vendor","uid":"101112131415161718191A1B1C1D1E1F",)"
                   R"("path":"@PATH@","subcategories":"Fx|Delay"}])"
                   "\n"},
        ReportCase{"two_audio",
                   R"([{"name":"First Audio","vendor":"Two Vendor","uid":"303132333435363738393A3B3C3D3E3F",)"
                   R"("path":"@PATH@","subcategories":"Instrument|Synth"},)"
                   R"({"name":"Second Audio","vendor":"Two Vendor","uid":"505152535455565758595A5B5C5D5E5F",)"
                   R"("path":"@PATH@","subcategories":""}])"
                   "\n"},
        ReportCase{"categories",
                   R"([{"name":"Kept Audio","vendor":"Class Vendor","uid":"07070707070707070707070707070707",)"
                   R"("path":"@PATH@","subcategories":""}])"
                   "\n"},
        ReportCase{"vendors",
                   R"([{"name":"Own Vendor Audio","vendor":"Own Vendor","uid":"606162636465666768696A6B6C6D6E6F",)"
                   R"("path":"@PATH@","subcategories":""},)"
                   R"({"name":"Fallback Vendor Audio","vendor":"Factory Vendor",)"
                   R"("uid":"707172737475767778797A7B7C7D7E7F","path":"@PATH@","subcategories":""}])"
                   "\n"},
        ReportCase{"vendors_empty",
                   R"([{"name":"No Vendor Audio","vendor":"","uid":"808182838485868788898A8B8C8D8E8F",)"
                   R"("path":"@PATH@","subcategories":""}])"
                   "\n"},
        ReportCase{"uid_bytes",
                   R"([{"name":"Counting Uid","vendor":"Uid Vendor","uid":"000102030405060708090A0B0C0D0E0F",)"
                   R"("path":"@PATH@","subcategories":""},)"
                   R"({"name":"AB Uid","vendor":"Uid Vendor","uid":"ABABABABABABABABABABABABABABABAB",)"
                   R"("path":"@PATH@","subcategories":""},)"
                   R"({"name":"High Uid","vendor":"Uid Vendor","uid":"F0F1F2F3F4F5F6F7F8F9FAFBFCFDFEFF",)"
                   R"("path":"@PATH@","subcategories":""}])"
                   "\n"},
        ReportCase{"factory_v1",
                   R"([{"name":"V1 Audio","vendor":"V1 Factory","uid":"909192939495969798999A9B9C9D9E9F",)"
                   R"("path":"@PATH@","subcategories":""}])"
                   "\n"},
        ReportCase{"mixed_answers",
                   R"([{"name":"Only Info1","vendor":"Mixed Factory","uid":"71717171717171717171717171717171",)"
                   R"("path":"@PATH@","subcategories":""},)"
                   R"({"name":"Only Info2","vendor":"Info2 Vendor","uid":"72727272727272727272727272727272",)"
                   R"("path":"@PATH@","subcategories":"Fx"},)"
                   R"({"name":"Wide Name","vendor":"Wide Vendor","uid":"73737373737373737373737373737373",)"
                   R"("path":"@PATH@","subcategories":"Fx|Eq"}])"
                   "\n"},
        ReportCase{"empty_factory", "[]\n"},
        ReportCase{"controller_only", "[]\n"},
        // The exit function's answer does not matter.
        ReportCase{"exit_false",
                   R"([{"name":"Misbehaving Audio","vendor":"Misbehaving Vendor",)"
                   R"("uid":"C0C1C2C3C4C5C6C7C8C9CACBCCCDCECF","path":"@PATH@","subcategories":""}])"
                   "\n"}),
    fixture_name);

INSTANTIATE_TEST_SUITE_P(
    Texts, Report,
    testing::Values(
        ReportCase{"texts",
                   R"([{"name":"Quote\"Back\\slash/Solidus","vendor":"Texts Vendor",)"
                   R"("uid":"11111111111111111111111111111111","path":"@PATH@",)"
                   R"("subcategories":"Fx|\"Odd\"|Tab\tbed"},)"
                   R"({"name":"C\b\t\n\f\r|\u0001\u001b\u001f)"
                   "\x7F"
                   R"(","vendor":"Texts Vendor","uid":"12121212121212121212121212121212",)"
                   R"("path":"@PATH@","subcategories":""},)"
                   "{\"name\":\"Caf\xC3\xA9\",\"vendor\":\"\xC3\xA9" "diteur\","
                   R"("uid":"13131313131313131313131313131313","path":"@PATH@","subcategories":""},)"
                   "{\"name\":\"Caf" + kReplacement + "\",\"vendor\":\"" + kReplacement + "\","
                   R"("uid":"14141414141414141414141414141414","path":"@PATH@","subcategories":""},)"
                   "{\"name\":\"Lossy" + kReplacement + "Y" + kReplacement + kReplacement + kReplacement +
                       kReplacement + kReplacement + kReplacement + kReplacement + "Z\","
                   R"("vendor":"Texts Vendor","uid":"15151515151515151515151515151515",)"
                   R"("path":"@PATH@","subcategories":""}])"
                   "\n"},
        ReportCase{"wide_names",
                   "[{\"name\":\"Pr\xC3\xBC" "fung \xE6\x97\xA5\xE6\x9C\xAC\",\"vendor\":\"Fabrik \xC3\x84\","
                   R"("uid":"21212121212121212121212121212121","path":"@PATH@","subcategories":""},)"
                   "{\"name\":\"Keys \xF0\x9F\x8E\xB9\",\"vendor\":\"Wide Vendor\","
                   R"("uid":"22222222222222222222222222222222","path":"@PATH@","subcategories":""},)"
                   "{\"name\":\"Lone " + kReplacement + " high\",\"vendor\":\"Wide Vendor\","
                   R"("uid":"23232323232323232323232323232323","path":"@PATH@","subcategories":""},)"
                   "{\"name\":\"Lone " + kReplacement + " low\",\"vendor\":\"Wide Vendor\","
                   R"("uid":"24242424242424242424242424242424","path":"@PATH@","subcategories":""},)"
                   "{\"name\":\"End " + kReplacement + "\",\"vendor\":\"Wide Vendor\","
                   R"("uid":"25252525252525252525252525252525","path":"@PATH@","subcategories":""},)"
                   "{\"name\":\"Caf\xC3\xA9\",\"vendor\":\"Wide Factory\","
                   R"("uid":"26262626262626262626262626262626","path":"@PATH@","subcategories":""}])"
                   "\n"}),
    fixture_name);

// Needed because the std::string fill constructor repeats a single char, and an accented letter
// takes two bytes in UTF-8: 64 of them make 128 bytes. A count of zero or less gives an empty
// string.
std::string repeated(const std::string& unit, int times)
{
    std::string result;
    for (int i = 0; i < times; ++i)
        result += unit;
    return result;
}

// Texts that fill their fixed-size fields with no terminating NUL are read up
// to the field's end and no further.
INSTANTIATE_TEST_SUITE_P(
    FullFields, Report,
    testing::Values(
        ReportCase{"full_fields",
                   "[{\"name\":\"" + std::string(64, 'N') + "\",\"vendor\":\"" + std::string(64, 'F') + "\","
                   R"("uid":"31313131313131313131313131313131","path":"@PATH@",)"
                   "\"subcategories\":\"" + std::string(63, 'a') + "|" + std::string(64, 'b') + "\"},"
                   "{\"name\":\"Full Vendor\",\"vendor\":\"" + std::string(64, 'V') + "\","
                   R"("uid":"32323232323232323232323232323232","path":"@PATH@","subcategories":""}])"
                   "\n"},
        ReportCase{"wide_full_fields",
                   "[{\"name\":\"" + std::string(64, 'W') + "\",\"vendor\":\"" + repeated("\xC3\xA9", 64) + "\","
                   R"("uid":"41414141414141414141414141414141","path":"@PATH@",)"
                   "\"subcategories\":\"" + std::string(128, 's') + "\"},"
                   "{\"name\":\"" + std::string(62, 'x') + "\xF0\x9F\x8E\xB9\",\"vendor\":\"Wide Vendor\","
                   R"("uid":"42424242424242424242424242424242","path":"@PATH@","subcategories":""}])"
                   "\n"}),
    fixture_name);

// Factories whose class count and indices do not agree with their classes:
// exactly the answered classes, in index order.
INSTANTIATE_TEST_SUITE_P(
    ClassCounts, Report,
    testing::Values(
        ReportCase{"negative_count", "[]\n"},
        ReportCase{"refused_indices",
                   R"([{"name":"Answered One","vendor":"Answer Vendor","uid":"61616161616161616161616161616161",)"
                   R"("path":"@PATH@","subcategories":""},)"
                   R"({"name":"Answered Three","vendor":"Answer Vendor","uid":"63636363636363636363636363636363",)"
                   R"("path":"@PATH@","subcategories":""}])"
                   "\n"}),
    fixture_name);

// The many_classes report, built from the fixture's pattern: 2,000 entries of
// "Many NNNN" whose uid starts with the index as two bytes, then 0xEE bytes.
std::string many_classes_report(const std::string& path)
{
    std::string report = "[";
    // Ascending order matters, since the report lists classes by index and the comparison is
    // exact.
    for (int i = 0; i < 2000; ++i) {
        // Holds only the part of an entry with a bounded length, about 85 characters. The path can
        // be of any length, so it is appended as a string afterwards.
        char object[160];
        // The comma goes before each entry except the first, which leaves none after the last.
        // Index 1999 is 0x07CF, so that entry is named "Many 1999" and its uid starts with 07CF.
        std::snprintf(object, sizeof object,
                      R"(%s{"name":"Many %04d","vendor":"Many Vendor","uid":"%02X%02XEEEEEEEEEEEEEEEEEEEEEEEEEEEE",)",
                      i == 0 ? "" : ",", i, i >> 8, i & 0xFF);
        report += object;
        // Completes the object that the buffer left open after the uid.
        report += R"("path":")" + path + R"(","subcategories":"Fx"})";
    }
    return report + "]\n";
}

// Far more than a pipe holds, and a regular file as stdout: the whole report
// arrives although the process ends without running exit handlers.
TEST(LargeReport, ArrivesWholeThroughAPipeAndInAFile)
{
    const std::string path = fixture_bundle("many_classes");
    // Built with the placeholder and then filled in through with_path, the same route that the
    // table cases take.
    const std::string expected = with_path(many_classes_report("@PATH@"), path);
    // Guards the test's purpose: a short report could fit in a pipe's buffer and prove nothing.
    // The entries come to roughly 232,000 bytes without their paths, so the fixture path has to
    // add about 34 bytes to each.
    ASSERT_GT(expected.size(), 300000u);

    // No output file is named here, so the report is collected from the pipe into the result's
    // out.
    const auto piped = scan({path});
    EXPECT_EQ(piped.out, expected);
    EXPECT_EQ(piped.err, "");
    EXPECT_EQ(piped.exit_status, 0);

    TempDir tmp;
    const fs::path file = tmp.path() / "report.json";
    // The file exists and is empty before the run, so whatever is read back later came from the
    // scanner.
    std::ofstream(file).close();
    // The options are filled in by hand because scan() has no parameter for an output file.
    test_support::ProcessOptions options;
    options.argv = {PLUGIN_SCANNER_PATH, path};
    options.stdout_file = file.string();
    const auto to_file = test_support::run_process(options);
    EXPECT_EQ(to_file.exit_status, 0);
    EXPECT_EQ(to_file.err, "");
    std::ifstream in(file, std::ios::binary);
    // Stream buffer iterators copy every byte, whereas formatted reading would skip whitespace.
    // The extra parentheses around the first argument keep this from being parsed as a function
    // declaration.
    const std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(written, expected);
}

// A factory that claims INT_MAX classes: the first 10,000 indices are read,
// and a line says that the rest were not.
TEST(AbsurdClassCount, IsBoundedAndSaidSo)
{
    const std::string path = fixture_bundle("absurd_count");
    const auto result = scan({path});
    // One object is enough: indices that yield no class leave no trace in the report, however many
    // were claimed.
    EXPECT_EQ(result.out, with_path(R"([{"name":"Absurd Audio","vendor":"Absurd Vendor",)"
                                    R"("uid":"B0B1B2B3B4B5B6B7B8B9BABBBCBDBEBF","path":"@PATH@","subcategories":""}])"
                                    "\n",
                                    path));
    // The number is INT_MAX as the factory claimed it, not the limit that was applied. The notice
    // goes to standard error, which leaves the JSON on standard output parseable.
    EXPECT_EQ(result.err, with_path("vst3_gui_scan_module: '@PATH@' claims 2147483647 classes; "
                                    "only the first 10000 are read\n",
                                    path));
    // Cutting the count short is a notice and not a failure, so the status is still 0.
    EXPECT_EQ(result.exit_status, 0);
}

}  // namespace
}  // namespace e2e
