// SPDX-License-Identifier: GPL-3.0-or-later
// What the table and the summary say went wrong with a problem module, and
// which of them the summary names.
#include "scan_all/output/problems.h"
#include "scan_all/output/progress.h"

#include <gtest/gtest.h>

namespace {

using scan_all::ScanStatus;

// Checks, without starting any process, how a module's problem is put into words. problem_detail
// picks one short text from the signal, the scanner's diagnostics and the reason word.
// NamedProblems takes results in the order modules end, each under its list position, and text()
// renders them sorted and cut to five. The diagnostics and result lines are built by hand here, so
// their wording must match what the code under test looks for.
struct DetailCase
{
    const char* name;
    std::string signal, diagnostics, reason;
    std::string detail;
};

const std::string kPath = "/p/A.vst3";
// Built from kPath during static initialization, so it must stay below it: within one file, such
// objects are initialized in the order they are defined.
const std::string kSkip = "vst3_gui_scan_module: skip '" + kPath + "': ";

TEST(ProblemDetail, SaysWhatWentWrongInTheWordsThatCanBeActedOn)
{
    // Each row gives the name, signal, diagnostics, reason and expected detail. The reason selects
    // the source, and its own word is the fallback when that source has nothing to say. In "short
    // binary" the skip prefix goes, "dlopen failed." gives way to the loader's line after it, and
    // the binary's path inside the bundle is dropped, which leaves "file too short". In "time-out"
    // neither SIGKILL nor the module's own output is shown.
    const DetailCase cases[] = {
        {"crash", "SIGSEGV", "", "signal", "SIGSEGV"},
        {"crash without its signal", "", "", "signal", "signal"},
        {"time-out", "SIGKILL", "fixture: ModuleEntry never returns\n", "time-limit", "time-limit"},
        {"short binary", "", kSkip + "dlopen failed.\n" + kPath + "/Contents/x86_64-linux/A.so: file too short\n",
         "load-failed", "file too short"},
        {"no binary", "",
         kSkip + "dlopen failed.\n" + kPath
             + "/Contents/x86_64-linux/A.so: cannot open shared object file: No such file or directory\n",
         "load-failed", "cannot open shared object file: No such file or directory"},
        // The library that cannot be found is what a person needs to know.
        {"missing dependency", "",
         kSkip + "dlopen failed.\nlibgone.so.1: cannot open shared object file: No such file or directory\n",
         "load-failed", "libgone.so.1: cannot open shared object file: No such file or directory"},
        {"load failure without the loader's line", "", kSkip + "dlopen failed.\n", "load-failed", "load-failed"},
        {"module output first", "", "plug-in says hello\n" + kSkip + "Calling 'ModuleEntry' failed\n",
         "entry-failed", "Calling 'ModuleEntry' failed"},
        {"not a module directory", "", kSkip + kPath + " is not a module directory.\n", "not-a-bundle",
         "is not a module directory."},
        {"exception", "", "vst3_gui_scan_module: exception for '" + kPath + "': fixture: ModuleEntry failed\n",
         "exception", "fixture: ModuleEntry failed"},
        {"unknown exception", "", "vst3_gui_scan_module: unknown exception for '" + kPath + "'\n", "exception",
         "exception"},
        {"not scanned", "", "plugin_scan_all: not scanned: no bundle (*.vst3) in this folder or below it\n",
         "no-bundles", "no bundle (*.vst3) in this folder or below it"},
        // How the scanner ended decides: a line that module code wrote is not believed.
        {"exit called", "", kSkip + "made up by the module\n", "exit-called", "exit-called"},
        {"no verdict", "", kSkip + "made up by the module\n", "no-verdict", "no-verdict"},
        {"nothing said", "", "", "not-loaded", "not-loaded"},
    };
    for (const DetailCase& c : cases)
        EXPECT_EQ(scan_all::problem_detail(kPath, c.signal, c.diagnostics, c.reason), c.detail) << c.name;
    // A path given with a trailing slash: the binary's path has none.
    EXPECT_EQ(scan_all::problem_detail(kPath + "/", "",
                                       "vst3_gui_scan_module: skip '" + kPath + "/': dlopen failed.\n" + kPath
                                           + "/Contents/x86_64-linux/A.so: file too short\n",
                                       "load-failed"),
              "file too short");
}

// The line of module `path` with `status`, as the summary reads it.
std::string line_of(const std::string& path, const std::string& status, const std::string& more)
{
    // The object is left without its closing brace, and `more`, if not empty, must bring its own
    // leading comma. The path is inserted as it is, without JSON escaping.
    return R"({"path":")" + path + R"(","status":")" + status + R"(","plugins":[])" + more;
}

// The first five in the table's order, whatever order they end in; the
// others counted.
TEST(NamedProblems, AreTheFirstFiveInTheTablesOrder)
{
    // The index in this list is the position passed to add() below. The path with an escape
    // character checks that names are made printable.
    const std::vector<std::string> paths = {"/ok", "/f1", "/t1", "/c1", "/f2", "/c2", "/f3", "/\x1b[2J", "/i1"};
    const std::string crashed = R"(,"signal":"SIGSEGV","diagnostics":"","reason":"signal")";
    // In a raw string the \n stays a backslash and an n, which is the JSON escape for a newline as
    // a result line holds it.
    const std::string failed =
        R"(,"signal":null,"diagnostics":"plugin_scan_all: not scanned: nothing at this path: No such file or directory\n","reason":"not-found")";
    scan_all::NamedProblems problems;
    // Positions are added out of order on purpose, so the order of the text cannot come from the
    // order of the calls.
    problems.add(6, ScanStatus::failed, line_of("/f3", "failed", failed));
    problems.add(0, ScanStatus::ok, line_of("/ok", "ok", ""));
    problems.add(4, ScanStatus::failed, line_of("/f2", "failed", failed));
    problems.add(5, ScanStatus::crashed, line_of("/c2", "crashed", crashed));
    problems.add(1, ScanStatus::failed, line_of("/f1", "failed", failed));
    problems.add(2, ScanStatus::timeout, line_of("/t1", "timeout", R"(,"reason":"time-limit")"));
    problems.add(3, ScanStatus::crashed, line_of("/c1", "crashed", R"(,"signal":"SIGABRT","reason":"signal")"));
    problems.add(8, ScanStatus::no_audio_classes, line_of("/i1", "no-audio-classes", ""));
    // An interrupted module has no result line; its name can only come from the paths given to
    // text().
    problems.add_interrupted(7);
    // Groups come first, then list positions: crashed 3 and 5, timeout 2, interrupted 7, failed 1,
    // 4 and 6. That is seven problems, so five are named and /f2 and /f3 are only counted. The ok
    // module and the one without audio classes are no problems.
    EXPECT_EQ(problems.text(paths), "plugin_scan_all: problem: '/c1' (crashed, SIGABRT)\n"
                                    "plugin_scan_all: problem: '/c2' (crashed, SIGSEGV)\n"
                                    "plugin_scan_all: problem: '/t1' (timeout)\n"
                                    "plugin_scan_all: problem: '/\\x1B[2J' (interrupted)\n"
                                    "plugin_scan_all: problem: '/f1' (failed, nothing at this path: No such file "
                                    "or directory)\n"
                                    "plugin_scan_all: 2 more problems\n");

    scan_all::NamedProblems one;
    one.add(0, ScanStatus::ok, line_of("/ok", "ok", ""));
    // Without a problem there is no text at all, not even a count.
    EXPECT_EQ(one.text(paths), "");
    for (std::size_t i = 1; i <= 6; ++i)
        one.add(i, ScanStatus::timeout, line_of(paths[i], "timeout", R"(,"reason":"time-limit")"));
    // Six time-outs leave one beyond the five named, which takes the singular "problem". Searching
    // for the last prefix cuts out the final line.
    EXPECT_EQ(one.text(paths).substr(one.text(paths).rfind("plugin_scan_all: ")), "plugin_scan_all: 1 more problem\n");
}

}  // namespace
