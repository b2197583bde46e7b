// SPDX-License-Identifier: GPL-3.0-or-later
// "--list": the bundles found under $HOME/.vst3 come first, then those of the
// machine's own locations; one path per line, nothing else.
#include "tests/e2e/scanner_run.h"

#include <algorithm>
#include <fstream>
#include <gtest/gtest.h>

namespace e2e {
namespace {

using test_support::run_scanner;

// The lines of `text`, which must end each with "\n".
std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    // Each pass cuts the text before one newline, so a tail without a newline is not returned.
    // "a\nb" gives just "a" and leaves start at 2 against a size of 3, which fails the check
    // below; empty text gives no lines and passes.
    for (auto end = text.find('\n'); end != std::string::npos; end = text.find('\n', start)) {
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    EXPECT_EQ(start, text.size()) << "output does not end with a newline";
    return lines;
}

// Takes a copy, so callers keep their order and can pass a braced list. It lets tests compare
// listings whose order depends on the file system.
std::vector<std::string> sorted(std::vector<std::string> v)
{
    std::sort(v.begin(), v.end());
    return v;
}

// Locations searched besides $HOME/.vst3 on this platform.
bool in_machine_location(const std::string& path)
{
    // The trailing slash makes the prefix end at a folder boundary: "/usr/lib/vst3/A.vst3"
    // matches, "/usr/lib/vst3-old/A.vst3" does not.
    const std::string beside_scanner = fs::path(PLUGIN_SCANNER_PATH).parent_path().string() + "/vst3/";
    for (const std::string& prefix : {std::string("/usr/lib/vst3/"), std::string("/usr/local/lib/vst3/"), beside_scanner})
        if (path.compare(0, prefix.size(), prefix) == 0)
            return true;
    return false;
}

// Looks at names only, so true means no more than that something might be listed. The caller
// relies on false alone, to demand empty output.
bool machine_locations_hold_bundles()
{
    const std::string beside_scanner = fs::path(PLUGIN_SCANNER_PATH).parent_path().string() + "/vst3";
    for (const std::string dir : {"/usr/lib/vst3", "/usr/local/lib/vst3", beside_scanner.c_str()}) {
        std::error_code error;
        // With an error_code, a folder that is missing or can't be read sets error instead of
        // throwing, and the search moves on to the next location.
        for (auto it = fs::recursive_directory_iterator(dir, error); !error && it != fs::recursive_directory_iterator();
             it.increment(error))
            if (it->path().extension() == ".vst3")
                return true;
    }
    return false;
}

TEST(Listing, HomeWithoutModulesAddsNothing)
{
    // Two homes, one without a .vst3 folder and one whose .vst3 folder is empty, must give the
    // same output.
    TempDir no_folder, empty_folder;
    fs::create_directory(empty_folder.path() / ".vst3");
    const auto without = run_scanner({"--list"}, no_folder.path());
    const auto empty = run_scanner({"--list"}, empty_folder.path());

    EXPECT_EQ(without.exit_status, 0);
    EXPECT_EQ(without.err, "");
    EXPECT_EQ(empty.out, without.out);
    EXPECT_EQ(empty.err, "");
    EXPECT_EQ(empty.exit_status, 0);
    for (const auto& line : lines_of(without.out))
        EXPECT_TRUE(in_machine_location(line)) << line;
    // The exact check for empty output holds only on a machine with no bundles of its own;
    // elsewhere the loop above has to do.
    if (!machine_locations_hold_bundles()) {
        EXPECT_EQ(without.out, "");
    }
}

TEST(Listing, ListsEveryBundleOfTheHomeTreeFirst)
{
    // The listing for empty_home holds just the machine's bundles and serves as the expected tail
    // for the other run.
    TempDir home, empty_home;
    const fs::path root = home.path() / ".vst3";
    const std::vector<fs::path> bundles = {
        copy_bundle("basic", root, "Alpha"),
        root / "Empty Bundle.vst3",
        copy_bundle("two_audio", root / "vendor", "Beta"),
        copy_bundle("texts", root / "vendor" / "deeper" / "still", "Gamma \"g\""),
    };
    // This bundle has no contents at all: the directory's name is enough for it to be listed.
    fs::create_directories(root / "Empty Bundle.vst3");
    // Neither files beside bundles nor anything inside a bundle is listed.
    fs::create_directories(root / "Alpha.vst3" / "Contents" / "Resources" / "Inner.vst3");
    // The temporary stream is closed at the end of the statement, so the file is complete before
    // the scanner starts.
    std::ofstream(root / "notes.txt") << "not a bundle\n";
    std::ofstream(root / "vendor" / "readme") << "not a bundle\n";

    const auto result = run_scanner({"--list"}, home.path());
    const auto machine = run_scanner({"--list"}, empty_home.path());
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.exit_status, 0);

    std::vector<std::string> expected_home;
    for (const auto& bundle : bundles)
        expected_home.push_back(bundle.string());
    const std::vector<std::string> lines = lines_of(result.out);
    // Must stop the test on failure, because the iterators below step expected_home.size() lines
    // past begin().
    ASSERT_GE(lines.size(), expected_home.size()) << result.out;
    // Within the tree the order is the directory order of the file system.
    EXPECT_EQ(sorted({lines.begin(), lines.begin() + expected_home.size()}), sorted(expected_home));
    EXPECT_EQ(std::vector<std::string>(lines.begin() + expected_home.size(), lines.end()), lines_of(machine.out));
}

// The lines of a listing with `home` as HOME that lie in that home's tree.
std::vector<std::string> home_lines(const std::string& out, const fs::path& home)
{
    std::vector<std::string> lines;
    // Dropping lines outside this prefix keeps the result independent of what the machine has
    // installed.
    const std::string prefix = (home / ".vst3").string() + "/";
    for (const std::string& line : lines_of(out))
        if (line.compare(0, prefix.size(), prefix) == 0)
            lines.push_back(line);
    return lines;
}

// Links back up the tree: each folder is walked once, so the listing ends
// and every bundle is in it once, by the path that does not go through a link.
TEST(Listing, FolderLinksAreWalkedOnce)
{
    TempDir home;
    const fs::path root = home.path() / ".vst3";
    const fs::path alpha = copy_bundle("basic", root, "Alpha");
    const fs::path beta = copy_bundle("basic", root / "vendor", "Beta");
    // A relative target is resolved from the link's own folder, so all four links lead back to
    // root. Followed without a record of visited folders, a and b alone would double the paths at
    // every level.
    fs::create_directory_symlink(".", root / "a");
    fs::create_directory_symlink(".", root / "b");
    fs::create_directory_symlink("..", root / "vendor" / "up");
    fs::create_directory_symlink(root, root / "vendor" / "absolute");
    const auto result = run_scanner({"--list"}, home.path());
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(sorted(home_lines(result.out, home.path())), sorted({alpha.string(), beta.string()})) << result.out;
}

// Only directories named *.vst3 are bundles, reached directly or through a
// link; a bundle reached twice is listed once.
TEST(Listing, OnlyBundleDirectoriesAreListedEachOnce)
{
    TempDir home, elsewhere;
    const fs::path root = home.path() / ".vst3";
    const fs::path alpha = copy_bundle("basic", root, "Alpha");
    const fs::path outside = copy_bundle("basic", elsewhere.path(), "Outside");
    std::ofstream(root / "File.vst3") << "not a bundle\n";
    // The target is never created; making a link does not require it to exist.
    fs::create_directory_symlink(elsewhere.path() / "Nowhere.vst3", root / "Dangling.vst3");
    fs::create_directory_symlink(outside, root / "Linked.vst3");
    fs::create_directory_symlink(alpha, root / "Again.vst3");
    const auto result = run_scanner({"--list"}, home.path());
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.exit_status, 0);
    const std::vector<std::string> lines = sorted(home_lines(result.out, home.path()));
    // Two lines remain: File.vst3 and Dangling.vst3 are no directories, and Alpha.vst3 and
    // Again.vst3 are the same one. The count must hold before lines is indexed.
    ASSERT_EQ(lines.size(), 2u) << result.out;
    EXPECT_EQ(lines[1], (root / "Linked.vst3").string());
    // Either path to the shared bundle may be met first. Both sort before "Linked.vst3", so it is
    // at index 0 whichever was listed.
    EXPECT_TRUE(lines[0] == alpha.string() || lines[0] == (root / "Again.vst3").string()) << lines[0];
}

// A HOME that is empty or relative names no user folder: the working
// directory is not searched, and every listed path is absolute.
TEST(Listing, RelativeHomeIsNotSearched)
{
    TempDir working, empty_home;
    // "Here" would turn up if HOME "" or "." were resolved against the working directory,
    // "Relative" if "rel" or "./rel" were.
    copy_bundle("basic", working.path() / ".vst3", "Here");
    copy_bundle("basic", working.path() / "rel" / ".vst3", "Relative");
    const auto machine = run_scanner({"--list"}, empty_home.path());
    for (const std::string home : {"", ".", "rel", "./rel"}) {
        test_support::ProcessOptions options;
        options.argv = {PLUGIN_SCANNER_PATH, "--list"};
        options.env = std::map<std::string, std::string>{{"HOME", home}};
        options.working_directory = working.path().string();
        const auto result = test_support::run_process(options);
        EXPECT_EQ(result.out, machine.out) << "HOME=" << home;
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(result.exit_status, 0);
    }
}

TEST(Listing, LoadsNoModuleCode)
{
    TempDir home;
    const fs::path crashing = copy_bundle("entry_segfault", home.path() / ".vst3", "entry_segfault");
    const fs::path hanging = copy_bundle("entry_hangs", home.path() / ".vst3", "entry_hangs");
    const auto result = run_scanner({"--list"}, home.path());
    // A crash in module code run by the listing would show up here as a signal.
    EXPECT_EQ(result.signal, 0);
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.err, "");
    const auto lines = lines_of(result.out);
    // Searched for rather than indexed, since the order of the two bundles is not fixed.
    EXPECT_NE(std::find(lines.begin(), lines.end(), crashing.string()), lines.end()) << result.out;
    EXPECT_NE(std::find(lines.begin(), lines.end(), hanging.string()), lines.end()) << result.out;
}

TEST(Listing, PathsAreWrittenUnquoted)
{
    TempDir home;
    const fs::path awkward = copy_bundle("basic", home.path() / ".vst3", "Tab\there \"q\" \\ \xC3\xA9");
    const auto result = run_scanner({"--list"}, home.path());
    // The extra character compared is the newline, so the path must end exactly there. Machine
    // bundles may follow and are not looked at.
    EXPECT_EQ(result.out.compare(0, awkward.string().size() + 1, awkward.string() + "\n"), 0) << result.out;
    EXPECT_EQ(result.exit_status, 0);
}

TEST(Listing, ArgumentsAfterTheSwitchAreIgnored)
{
    TempDir home;
    copy_bundle("basic", home.path() / ".vst3", "Alpha");
    const auto alone = run_scanner({"--list"}, home.path());
    // The extras are a repeated switch, a real bundle that could be scanned, and a byte that is
    // not valid UTF-8; none may change the output.
    const auto with_extras = run_scanner({"--list", "--list", fixture_bundle("basic"), "\xFF"}, home.path());
    EXPECT_EQ(with_extras.out, alone.out);
    EXPECT_EQ(with_extras.err, "");
    EXPECT_EQ(with_extras.exit_status, 0);
}

}  // namespace
}  // namespace e2e
