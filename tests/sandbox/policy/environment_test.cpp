// SPDX-License-Identifier: GPL-3.0-or-later
#include "sandbox/policy/environment.h"

#include <gtest/gtest.h>

namespace {

using Entries = std::vector<std::string>;

// Feeds made-up environments to allowed_environment and sanitizer_files and compares the entries
// they give. environ_of builds the null-terminated pointer array that both take; its pointers lead
// into the given strings, so these must outlive the call and stay unchanged. Order counts in the
// comparisons: passed entries keep the order they came in, and the private folders follow them.
std::vector<char*> environ_of(Entries& entries)
{
    std::vector<char*> pointers;
    for (std::string& entry : entries)
        pointers.push_back(entry.data());
    pointers.push_back(nullptr);
    return pointers;
}

// The copy in `given` and the temporary pointer array both last until the call has returned.
Entries allowed(Entries given, const std::string& root)
{
    return sandbox::allowed_environment(environ_of(given).data(), root);
}

// Written out for the root /dev/shm, so a test that expects these must pass that root.
const Entries kFolders = {"HOME=/dev/shm/home",
                          "TMPDIR=/dev/shm/tmp",
                          "XDG_CONFIG_HOME=/dev/shm/home/.config",
                          "XDG_CACHE_HOME=/dev/shm/home/.cache",
                          "XDG_DATA_HOME=/dev/shm/home/.local/share",
                          "XDG_STATE_HOME=/dev/shm/home/.local/state",
                          "XDG_RUNTIME_DIR=/dev/shm/runtime"};

Entries with_folders(Entries passed)
{
    passed.insert(passed.end(), kFolders.begin(), kFolders.end());
    return passed;
}

TEST(AllowedEnvironment, PassesTheListAndReplacesTheFolders)
{
    // LC_TIME passes but LCX does not, so the underscore counts. NOVALUE has no equals sign and is
    // dropped. The given HOME, TMPDIR and XDG_CONFIG_HOME give way to the private ones at the end.
    EXPECT_EQ(allowed({"PATH=/usr/bin", "HOME=/root", "LANG=de_DE.UTF-8", "LC_TIME=C", "TMPDIR=/var/tmp",
                       "SSH_AUTH_SOCK=/run/agent", "DISPLAY=:0", "WAYLAND_DISPLAY=wayland-0", "GITHUB_TOKEN=x",
                       "DBUS_SESSION_BUS_ADDRESS=unix:path=/run/bus", "XAUTHORITY=/root/.Xauthority",
                       "LD_PRELOAD=/tmp/hook.so", "LD_LIBRARY_PATH=/tmp", "XDG_CONFIG_HOME=/root/.config",
                       "TZ=UTC", "USER=someone", "ASAN_OPTIONS=detect_leaks=1", "LCX=no", "NOVALUE"},
                      "/dev/shm"),
              with_folders({"PATH=/usr/bin", "LANG=de_DE.UTF-8", "LC_TIME=C", "TZ=UTC", "USER=someone",
                            "ASAN_OPTIONS=detect_leaks=1"}));
}

TEST(AllowedEnvironment, GivesAPathWhereThereIsNone)
{
    // The default PATH comes after the passed entries and before the folders.
    EXPECT_EQ(allowed({"LANG=C"}, "/dev/shm"), with_folders({"LANG=C", "PATH=/usr/local/bin:/usr/bin:/bin"}));
}

TEST(AllowedEnvironment, NamesNoFolderWithoutAPrivateOne)
{
    // With an empty root, HOME and TMPDIR are still removed but nothing replaces them.
    EXPECT_EQ(allowed({"PATH=/bin", "HOME=/root", "TMPDIR=/tmp"}, ""), Entries{"PATH=/bin"});
}

TEST(SanitizerFiles, AreTheSuppressionsOfTheSanitizerOptions)
{
    // The option may stand first or after a colon, and its path ends at the next colon. An empty
    // path gives no entry.
    Entries given = {"LSAN_OPTIONS=suppressions=/src/lsan.supp:print_suppressions=0",
                     "UBSAN_OPTIONS=print_stacktrace=1:suppressions=/src/ubsan.supp", "ASAN_OPTIONS=suppressions=",
                     "OTHER_OPTIONS=suppressions=/not/this", "suppressions=/nor/this"};
    EXPECT_EQ(sandbox::sanitizer_files(environ_of(given).data()), (Entries{"/src/lsan.supp", "/src/ubsan.supp"}));
}

}  // namespace
