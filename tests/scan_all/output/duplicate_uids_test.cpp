// SPDX-License-Identifier: GPL-3.0-or-later
// Which class uids of a run's lines more than one module offers.
#include "scan_all/output/duplicate_uids.h"
#include "tests/support/temp_dir.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace {

using scan_all::DuplicateUids;
using Uids = std::vector<std::string>;

const std::string kUid = "0123456789ABCDEF0123456789ABCDEF", kOther = "FEDCBA9876543210FEDCBA9876543210";

// The opening of a line of `path`, whose plugins are the classes `uids`, as
// report/ writes them; the line stays open.
std::string line_of(const std::string& path, const Uids& uids)
{
    std::string plugins;
    for (const std::string& uid : uids)
        plugins += std::string(plugins.empty() ? "" : ",") + R"({"name":"A","vendor":"V","uid":")" + uid
                   + R"(","path":")" + path + R"(","subcategories":"Fx"})";
    return R"({"path":")" + path + R"(","status":"ok","plugins":[)" + plugins + R"(],"exit":0,"signal":null)";
}

struct UidsCase
{
    std::string what;
    std::string line;
    Uids uids;
};

// Only the uids of "plugins" count: not text in a string that spells a
// member, nor the uids of the classes that --describe adds.
TEST(OfferedUids, AreThoseOfThePlugInsOnly)
{
    const std::string open = R"({"path":"/a.vst3","status":"ok","plugins":)";
    for (const UidsCase& c : std::vector<UidsCase>{
             {"two classes, in order", line_of("/a.vst3", {kUid, kOther}), {kUid, kOther}},
             {"none", line_of("/a.vst3", {}), {}},
             {"a name that spells a uid member",
              open + R"([{"name":"x\",\"uid\":\")" + kOther + R"(\"","vendor":"V","uid":")" + kUid
                  + R"(","path":"/a.vst3","subcategories":""}],"exit":0)",
              {kUid}},
             {"a path that spells the plug-ins",
              R"({"path":"/\",\"plugins\":[{\"uid\":\")" + kOther + R"(\"}].vst3","status":"ok","plugins":[])", {}},
             {"the classes of a description",
              line_of("/a.vst3", {kUid}) + R"(,"description":{"classes":[{"uid":")" + kOther + R"("}]})", {kUid}},
             {"the line closed", line_of("/a.vst3", {kUid}) + "}", {kUid}},
             {"a line cut before its plug-ins", R"({"path":)", {}},
         })
        EXPECT_EQ(scan_all::offered_uids(c.line), c.uids) << c.what;
}

// A uid is made duplicated by its second module; a third joins it. A module
// named twice, or a uid that one module lists twice, counts once.
TEST(DuplicateUids, AreMadeByTheSecondModuleThatOffersThem)
{
    const std::vector<std::string> modules = {"/a/x.vst3", "/b/x.vst3", "/c/x.vst3", "/a/x.vst3", "/d/y.vst3"};
    DuplicateUids duplicates(modules);
    EXPECT_EQ(duplicates.add(0, line_of(modules[0], {kUid, kUid})), Uids{});
    EXPECT_EQ(duplicates.add(3, line_of(modules[3], {kUid})), Uids{});
    EXPECT_EQ(duplicates.add(4, line_of(modules[4], {kOther})), Uids{});
    EXPECT_FALSE(duplicates.offers_duplicate(0));
    EXPECT_EQ(duplicates.add(2, line_of(modules[2], {kUid})), Uids{kUid});
    EXPECT_EQ(duplicates.offering(kUid), (std::vector<std::size_t>{0, 2}));
    EXPECT_EQ(duplicates.add(1, line_of(modules[1], {kUid})), Uids{});
    EXPECT_EQ(duplicates.offering(kUid), (std::vector<std::size_t>{0, 1, 2}));
    EXPECT_EQ(duplicates.offering(kOther), std::vector<std::size_t>{4});
    for (const std::size_t index : {0, 1, 2, 3})
        EXPECT_TRUE(duplicates.offers_duplicate(index)) << index;
    EXPECT_FALSE(duplicates.offers_duplicate(4));
    EXPECT_EQ(duplicates.warnings(false),
              Uids{"class " + kUid + " is offered by 3 modules: '/a/x.vst3', '/b/x.vst3', '/c/x.vst3'"});
}

// Two paths to one bundle are one module; two bundles that cannot be
// looked at are two.
TEST(DuplicateUids, APathToTheSameBundleIsTheSameModule)
{
    const test_support::TempDir temp;
    const std::filesystem::path bundle = temp.path() / "x.vst3";
    std::filesystem::create_directory(bundle);
    std::filesystem::create_directory_symlink(bundle, temp.path() / "link.vst3");
    const std::vector<std::string> modules = {bundle.string(), bundle.string() + "/",
                                              (temp.path() / "link.vst3").string(),
                                              (temp.path() / "gone.vst3").string(),
                                              (temp.path() / "gone_too.vst3").string()};
    DuplicateUids duplicates(modules);
    for (std::size_t index = 0; index < 3; ++index)
        EXPECT_EQ(duplicates.add(index, line_of("/x.vst3", {kUid})), Uids{}) << modules[index];
    EXPECT_EQ(duplicates.add(3, line_of("/x.vst3", {kOther})), Uids{});
    EXPECT_EQ(duplicates.add(4, line_of("/x.vst3", {kOther})), Uids{kOther});
}

// On a terminal the paths are shown as the progress line shows them; the
// warnings come in the order of their uids.
TEST(DuplicateUids, WarningsEscapePathsForATerminal)
{
    const std::vector<std::string> modules = {"/a/\x1b[2J.vst3", "/b/x.vst3"};
    DuplicateUids duplicates(modules);
    duplicates.add(0, line_of("/a.vst3", {kOther, kUid}));
    duplicates.add(1, line_of("/b.vst3", {kUid, kOther}));
    const std::string paths = " is offered by 2 modules: '/a/\x1b[2J.vst3', '/b/x.vst3'";
    EXPECT_EQ(duplicates.warnings(false), (Uids{"class " + kUid + paths, "class " + kOther + paths}));
    const std::string escaped = " is offered by 2 modules: '/a/\\x1B[2J.vst3', '/b/x.vst3'";
    EXPECT_EQ(duplicates.warnings(true), (Uids{"class " + kUid + escaped, "class " + kOther + escaped}));
}

}  // namespace
