// SPDX-License-Identifier: GPL-3.0-or-later
// What the scanned program may reach in the file system, as Landlock rules:
// read and execute the bundle, the program and the system's folders, read a
// stated part of /etc, /proc and /sys, use three devices, write only its
// private folder. Everything else the ruleset handles is refused.
#pragma once

#include "sandbox/policy/landlock_ruleset.h"

#include <string>
#include <vector>

namespace sandbox {

struct FileAccess
{
    std::string bundle;                       // read and execute
    std::string program;                      // read and execute
    std::string binary_target;                // read and execute; empty: none
    std::vector<std::string> readable;        // further files and folders to read
};

// The system's locations of the table (docs/sandbox.md), /proc aside: the
// scan's root holds each that exists here, and the rules allow it.
std::vector<std::string> system_locations();

// Adds the rules of `access` and of the system's locations but /proc. A path
// that does not exist is left out, and a rule the kernel refuses only
// narrows what the program may reach, so neither is an error.
void allow_file_access(landlock::Ruleset& rules, const FileAccess& access);

// The rules that the scan's own process adds for itself, between clone and
// exec (system calls only): its private folder, to read and write, and /proc:
// the system-wide files and its own /proc/<pid>. A rule names the inode that
// the path has when it is added, and the process may mount a /proc of its
// own after the ruleset was made.
void allow_private_folder(landlock::Ruleset& rules, const char* root) noexcept;
void allow_proc(landlock::Ruleset& rules) noexcept;

// Keeps the caller's own /proc/<pid> folder the one that its rule names: a
// rule holds the folder's inode, which procfs may otherwise drop and make
// anew while the process lives. Binds the folder onto itself (before the
// restriction, which forbids mounts). System calls only. 0, or the errno.
int pin_own_proc_folder() noexcept;

}  // namespace sandbox
