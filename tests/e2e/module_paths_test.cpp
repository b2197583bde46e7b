// SPDX-License-Identifier: GPL-3.0-or-later
// The path in the report is the argument byte for byte, however the module
// was reached: relative names, awkward characters, links, long paths.
#include "tests/e2e/scanner_run.h"

#include <gtest/gtest.h>

namespace e2e {
namespace {

// The basic fixture's report for a path already written as a JSON string body.
std::string basic_report(const std::string& json_path)
{
    return R"([{"name":"Basic Audio","vendor":"Basic Vendor","uid":"101112131415161718191A1B1C1D1E1F","path":")" +
           json_path + R"(","subcategories":"Fx|Delay"}])"
                       "\n";
}

struct RelativeCase
{
    const char* name;
    std::string working_directory;  // under the fixture directory's parent
    std::string argument;
};

std::ostream& operator<<(std::ostream& out, const RelativeCase& c) { return out << c.name; }

class RelativePath : public testing::TestWithParam<RelativeCase>
{
};

TEST_P(RelativePath, IsReportedAsGiven)
{
    const fs::path fixtures = FIXTURE_MODULES_DIR;
    const auto result = scan({GetParam().argument}, (fixtures.parent_path() / GetParam().working_directory).string());
    EXPECT_EQ(result.out, basic_report(GetParam().argument));
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.exit_status, 0);
}

INSTANTIATE_TEST_SUITE_P(
    WorkingDirectory, RelativePath,
    testing::Values(RelativeCase{"bare_name", fs::path(FIXTURE_MODULES_DIR).filename(), "basic.vst3"},
                    RelativeCase{"dot_slash", fs::path(FIXTURE_MODULES_DIR).filename(), "./basic.vst3"},
                    RelativeCase{"subdirectory", "", fs::path(FIXTURE_MODULES_DIR).filename().string() + "/basic.vst3"},
                    RelativeCase{"dot_dot", fs::path(FIXTURE_MODULES_DIR).filename(),
                                 "../" + fs::path(FIXTURE_MODULES_DIR).filename().string() + "/basic.vst3"},
                    // As tab completion writes a directory: the binary is still basic.so.
                    RelativeCase{"trailing_slash", fs::path(FIXTURE_MODULES_DIR).filename(), "basic.vst3/"},
                    RelativeCase{"trailing_slashes", "", fs::path(FIXTURE_MODULES_DIR).filename().string() + "/basic.vst3//"}),
    [](const testing::TestParamInfo<RelativeCase>& info) { return std::string(info.param.name); });

// A copy of the basic module at <tmp>/<directory>/<bundle>.vst3.
struct AwkwardPathCase
{
    const char* name;
    std::string directory;
    std::string bundle;
    std::string json;  // how "<directory>/<bundle>.vst3" is written in the report
};

std::ostream& operator<<(std::ostream& out, const AwkwardPathCase& c) { return out << c.name; }

class AwkwardPath : public testing::TestWithParam<AwkwardPathCase>
{
};

TEST_P(AwkwardPath, LoadsAndIsReportedEscaped)
{
    const AwkwardPathCase& c = GetParam();
    TempDir tmp;
    const fs::path bundle = copy_bundle("basic", tmp.path() / c.directory, c.bundle);
    const auto result = scan({bundle.string()});
    EXPECT_EQ(result.out, basic_report(with_path("@PATH@/", tmp.path().string()) + c.json));
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.exit_status, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Characters, AwkwardPath,
    testing::Values(
        AwkwardPathCase{"spaces", "with some spaces", "My Plug In", "with some spaces/My Plug In.vst3"},
        AwkwardPathCase{"quotes", "say \"hi\"", "it's \"quoted\"", R"(say \"hi\"/it's \"quoted\".vst3)"},
        AwkwardPathCase{"backslash", "back\\slash", "plug\\in", R"(back\\slash/plug\\in.vst3)"},
        AwkwardPathCase{"newline", "line\nbreak", "two\nlines", R"(line\nbreak/two\nlines.vst3)"},
        AwkwardPathCase{"control_bytes", "tab\there", "esc\x1B" "del\x7F", "tab\\there/esc\\u001bdel\x7F.vst3"},
        AwkwardPathCase{"non_ascii", "\xC3\xA9t\xC3\xA9", "Kl\xC3\xA4nge \xF0\x9F\x8E\xB9",
                        "\xC3\xA9t\xC3\xA9/Kl\xC3\xA4nge \xF0\x9F\x8E\xB9.vst3"}),
    [](const testing::TestParamInfo<AwkwardPathCase>& info) { return std::string(info.param.name); });

// The binary is named by the bundle's whole stem: dotted.v2.so, not dotted.so
// (which the bundle also holds, as a different module).
TEST(ModulePath, DottedStemNamesTheBinary)
{
    const std::string path = std::string(FIXTURE_MODULES_DIR) + "/dotted.v2.vst3";
    const auto result = scan({path});
    EXPECT_EQ(result.out, basic_report(path));
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.exit_status, 0);
}

TEST(ModulePath, SymbolicLinkToABundleIsReportedAsTheLink)
{
    TempDir tmp;
    const fs::path link = tmp.path() / "links" / "basic.vst3";
    fs::create_directories(link.parent_path());
    fs::create_directory_symlink(fixture_bundle("basic"), link);
    const auto result = scan({link.string()});
    EXPECT_EQ(result.out, basic_report(link.string()));
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.exit_status, 0);
}

TEST(ModulePath, PathOf4000BytesLoads)
{
    TempDir tmp;
    // Directories of at most 200 bytes each, so that "<dirs>/basic.vst3" is 4,000 bytes.
    std::string directory = tmp.path().string();
    std::size_t left = 4000 - std::string("/basic.vst3").size() - directory.size();
    while (left > 0) {
        std::size_t segment = std::min<std::size_t>(left, 201);  // '/' and the name
        if (left - segment == 1)
            --segment;
        directory += "/" + std::string(segment - 1, 'd');
        left -= segment;
    }
    const fs::path bundle = copy_bundle("basic", directory, "basic");
    ASSERT_EQ(bundle.string().size(), 4000u);
    const auto result = scan({bundle.string()});
    EXPECT_EQ(result.out, basic_report(bundle.string()));
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.exit_status, 0);
}

}  // namespace
}  // namespace e2e
